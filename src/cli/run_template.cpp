// The template family: the templates folder in the state folder (seeded on
// first use) and new files copied from it under a free name.
#include <fmt/format.h>

#include "cli/run_families.h"
#include "files/file_template.h"

namespace tw::cli {

namespace {

RunResult template_list(const StateStore& store) {
  const tw::TemplateList list = TRY(op_result(file_template::list_in(store.templates_dir())));
  out("模板目录: " + list.dir);
  if (list.items.empty()) out("（模板目录为空）");
  for (const TemplateItem& it : list.items) out(fmt::format("{} {}", pad_right(it.name, 40), size_text(it.size)));
  return {};
}

}  // namespace

RunResult run_template(const StateStore& store, const Template& c) {
  return std::visit(Overloaded{
                        [&](const TemplateList&) { return template_list(store); },
                        [&](const TemplateNew& n) -> RunResult {
                          const std::string created =
                              TRY(op_result(file_template::create_in(store.templates_dir(), n.dir, n.name)));
                          out("已创建 " + created);
                          return {};
                        },
                    },
                    c.sub);
}

}  // namespace tw::cli
