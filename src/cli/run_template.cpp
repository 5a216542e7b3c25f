// The template family: the templates folder in the state folder (seeded on
// first use) and new files copied from it under a free name.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "files/file_template.h"

namespace tw::cli {

RunResult template_list(const StateStore& store, const TemplateList&) {
  const tw::TemplateList list = TRY(op_result(file_template::list_in(store.templates_dir())));
  out("模板目录: " + list.dir);
  if (list.items.empty()) out("（模板目录为空）");
  for (const TemplateItem& it : list.items) out(fmt::format("{} {}", pad_right(it.name, 40), size_text(it.size)));
  return {};
}

RunResult template_new(const StateStore& store, const TemplateNew& c) {
  const std::string created = TRY(op_result(file_template::create_in(store.templates_dir(), c.dir, c.name)));
  out("已创建 " + created);
  return {};
}

}  // namespace tw::cli
