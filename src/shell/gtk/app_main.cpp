// The windowed application.
#include "shell/gtk/app_start.h"

int main() { return tw::app_start::run(); }
