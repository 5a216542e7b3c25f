// The batch-rename rule engine, its readers, the new-name check and the
// plan's statuses. No files are touched here.
#include "files/rename_batch.h"

#include <gtest/gtest.h>

#include "commands/rename_batch_apply.h"
#include "commands/rename_batch_preview.h"
#include "helpers/rename_rules.h"
#include "support/json_value.h"

namespace tw {
namespace {

using rename_batch::apply_compiled;
using rename_batch::compile_rules;
using rename_batch::plan_items;
using test::rules_of;

// The new name, or the error's code and message joined by "|".
std::string run(std::string_view rules, std::string_view name, bool is_dir = false, uint64_t index = 0) {
  // The rules are compiled once and before the name is looked at, so a rule that cannot compile
  // gives the same error whatever name, folder flag or index a row carries.
  auto compiled = compile_rules(rules_of(rules));
  if (!compiled) return compiled.error().code + "|" + compiled.error().message;
  // Applying can fail even when compiling succeeded, because some limits depend on the item: a
  // start of 18446744073709551615 works at index 0 and overflows at index 1.
  auto out = apply_compiled(*compiled, name, is_dir, index);
  if (!out) return out.error().code + "|" + out.error().message;
  return *out;
}

// Each row runs the compile step and then the apply step on a single name. Nothing here checks
// whether the result is a usable file name: an inserted "x/" gives "x/b" and counts as success.
// That check belongs to check_new_name and the plan.
TEST(RenameRules, NamesToResults) {
  struct Case {
    // In regex mode a template takes the longest run of word characters after "$" as the group
    // name, so "$1a" asks for a group "1a", which does not exist and yields nothing ("x5" becomes
    // "x"), while "${1}a" gives "x5a". A bare "$名" stays literal but "${名}" is resolved, "$$"
    // gives one dollar, and malformed forms such as "$-" or "${}" are copied through. Without
    // regex the replacement is inserted exactly as written, dollars included.
    const char* rules;
    const char* name;
    // A folder name has no extension part. An ext-scoped rule therefore leaves "photos.2024"
    // alone, and a suffix lands after the whole name ("b.txt_v2") where a file would give
    // "b_v2.txt".
    bool is_dir;
    // Zero-based position in the batch. The number is start + index * step, so start 0, step 5,
    // index 2 gives 10, padded to "000000010". Product and sum overflow separately: step 2^63 at
    // index 1 gives 9223372036854775809, at index 2 the product no longer fits 64 bits and reports
    // the step message, and a sum past the maximum reports the other one.
    uint64_t index;
    // Padding is a minimum width and does not cut digits: with pad 3, index 1233 still yields
    // "1234".
    const char* want;
  };
  // The default scope is the stem. Scope "all" works on stem and extension separately and leaves
  // the dot between them out of reach: "a.b.c" becomes "a_b.c", not "a_b_c", and "a.b" is not
  // matched by a search for "a.b" unless it is a folder. An extension emptied by a rule takes its
  // dot with it, so "file.tmp" becomes "file". Empty regex matches count too, except directly
  // after a previous match: "x*" turns "abc" into "-a-b-c-" but "xax" into "-a-".
  const Case cases[] = {
      // Replace: plain text, scopes, regular expressions.
      {R"([{"kind":"replace","find":".","replacement":"_"}])", "a.b.c", false, 0, "a_b.c"},
      {R"([{"kind":"replace","find":".","replacement":"_","scope":"all"}])", "a.b.c", false, 0, "a_b.c"},
      {R"([{"kind":"replace","find":".","replacement":"_","regex":true}])", "a.b.c", false, 0, "___.c"},
      {R"([{"kind":"replace","find":"a.b","replacement":"x","scope":"all"}])", "a.b", false, 0, "a.b"},
      {R"([{"kind":"replace","find":"a.b","replacement":"x"}])", "a.b", true, 0, "x"},
      {R"([{"kind":"replace","find":"tmp","replacement":"","scope":"ext"}])", "file.tmp", false, 0, "file"},
      {R"([{"kind":"replace","find":"a","replacement":"","scope":"stem"}])", "a.txt", false, 0, ".txt"},
      {R"([{"kind":"replace","find":"o","replacement":"0","scope":"ext"}])", "photos.2024", true, 0, "photos.2024"},
      {R"([{"kind":"replace","find":"o","replacement":"0","scope":"all"}])", "foo.doc", false, 0, "f00.d0c"},
      {R"([{"kind":"replace","find":"x","replacement":"y","scope":"ext"}])", ".profile", false, 0, ".profile"},
      {R"([{"kind":"replace","find":"7","replacement":"$1"}])", "take7", false, 0, "take$1"},
      {R"([{"kind":"replace","find":"7","replacement":"$$"}])", "take7", false, 0, "take$$"},
      {R"~([{"kind":"replace","find":"(","replacement":")"}])~", "a(b", false, 0, "a)b"},
      {R"~([{"kind":"replace","find":"(\\d+)","replacement":"#$1","regex":true}])~", "take7", false, 0, "take#7"},
      {R"([{"kind":"replace","find":"a","replacement":"$$","regex":true}])", "cat", false, 0, "c$t"},
      {R"~([{"kind":"replace","find":"(\\w)(\\d)","replacement":"$2$1","regex":true}])~", "a1b2", false, 0, "1a2b"},
      {R"~([{"kind":"replace","find":"(\\d)","replacement":"$1a","regex":true}])~", "x5", false, 0, "x"},
      {R"~([{"kind":"replace","find":"(\\d)","replacement":"${1}a","regex":true}])~", "x5", false, 0, "x5a"},
      {R"~([{"kind":"replace","find":"(?P<n>\\d+)","replacement":"[$n]","regex":true}])~", "v12", false, 0, "v[12]"},
      {R"~([{"kind":"replace","find":"(?P<n>\\d+)","replacement":"${n}_","regex":true}])~", "v12", false, 0, "v12_"},
      {R"~([{"kind":"replace","find":"(\\d)","replacement":"$9|$0|$nope","regex":true}])~", "x5", false, 0, "x|5|"},
      {R"~([{"kind":"replace","find":"(?P<名>\\d+)","replacement":"${名}_$名","regex":true}])~", "v12", false, 0,
       "v12_$名"},
      {R"~([{"kind":"replace","find":"(?P<é1>\\d+)","replacement":"<${é1}>","regex":true}])~", "v12", false, 0,
       "v<12>"},
      {R"~([{"kind":"replace","find":"(a)|(b)","replacement":"[$1$2]","regex":true}])~", "ab", false, 0, "[a][b]"},
      {R"([{"kind":"replace","find":"b","replacement":"$-${}${a-b}$","regex":true}])", "b", false, 0, "$-${}${a-b}$"},
      {R"([{"kind":"replace","find":"x*","replacement":"-","regex":true}])", "abc", false, 0, "-a-b-c-"},
      {R"([{"kind":"replace","find":"x*","replacement":"-","regex":true}])", "xax", false, 0, "-a-"},
      {R"([{"kind":"replace","find":"^a","replacement":"X","regex":true}])", "aaa", false, 0, "Xaa"},
      {R"([{"kind":"replace","find":"aa","replacement":"b"}])", "aaaaa", false, 0, "bba"},
      {R"([{"kind":"replace","find":".","replacement":"_","regex":true}])", "日本.txt", false, 0, "__.txt"},
      // Letter case: ignored by default, under either key when set.
      {R"([{"kind":"replace","find":"IMG","replacement":"pic"}])", "img_1.jpg", false, 0, "pic_1.jpg"},
      {R"([{"kind":"replace","find":"IMG","replacement":"pic","case_sensitive":true}])", "img_1.jpg", false, 0,
       "img_1.jpg"},
      {R"([{"kind":"replace","find":"IMG","replacement":"pic","caseSensitive":true}])", "img_1.jpg", false, 0,
       "img_1.jpg"},
      {R"([{"kind":"replace","find":"É","replacement":"e"}])", "café", false, 0, "cafe"},
      // Insert.
      {R"([{"kind":"insert","text":"a"}])", "b.txt", false, 0, "ab.txt"},
      {R"([{"kind":"insert","text":"_v2","position":"suffix"}])", "b.txt", false, 0, "b_v2.txt"},
      {R"([{"kind":"insert","text":"_v2","position":"suffix"}])", "b.txt", true, 0, "b.txt_v2"},
      {R"([{"kind":"insert","text":"x/"}])", "b", false, 0, "x/b"},
      {R"([{"kind":"insert"}])", "b.txt", false, 0, "b.txt"},
      // Number.
      {R"([{"kind":"number"}])", "photo.jpg", false, 0, "1photo.jpg"},
      {R"([{"kind":"number"}])", "notes.txt", false, 1, "2notes.txt"},
      {R"([{"kind":"number","pad":3,"sep":"-","position":"suffix"}])", "photo.jpg", false, 0, "photo-001.jpg"},
      {R"([{"kind":"number","pad":3,"sep":"-","position":"suffix"}])", "photo.jpg", false, 1233, "photo-1234.jpg"},
      {R"([{"kind":"number","start":0,"step":5,"pad":9}])", "a", false, 2, "000000010a"},
      {R"([{"kind":"number","start":18446744073709551615}])", "p.jpg", false, 0, "18446744073709551615p.jpg"},
      {R"([{"kind":"number","start":18446744073709551615}])", "p.jpg", false, 1, "badRule|序号溢出"},
      {R"([{"kind":"number","step":9223372036854775808}])", "p.jpg", false, 1, "9223372036854775809p.jpg"},
      {R"([{"kind":"number","step":9223372036854775808}])", "p.jpg", false, 2, "badRule|序号步长溢出"},
      // Case, with mappings beyond ASCII.
      {R"([{"kind":"case","mode":"capitalize"}])", "hELLO wORLD.TXT", false, 0, "Hello world.TXT"},
      {R"([{"kind":"case","mode":"lower","scope":"ext"}])", "README.TXT", false, 0, "README.txt"},
      {R"([{"kind":"case","mode":"lower","scope":"ext"}])", "Data.OLD", true, 0, "Data.OLD"},
      {R"([{"kind":"case","mode":"upper","scope":"all"}])", "straße.txt", false, 0, "STRASSE.TXT"},
      {R"([{"kind":"case","mode":"lower"}])", "ΟΔΟΣ.txt", false, 0, "οδος.txt"},
      {R"([{"kind":"case","mode":"capitalize"}])", "élan", false, 0, "Élan"},
      {R"([{"kind":"case","mode":"capitalize","scope":"all"}])", "ßx.ÅB", false, 0, "SSx.Åb"},
      {R"([{"kind":"replace","find":"a","replacement":""},{"kind":"case","mode":"capitalize"}])", "a.txt", false, 0,
       ".txt"},
      // Rules run in order.
      {R"([{"kind":"number","sep":"_"},{"kind":"replace","find":"_","replacement":"-"}])", "photo.jpg", false, 0,
       "1-photo.jpg"},
      {R"([{"kind":"replace","find":"_","replacement":"-"},{"kind":"number","sep":"_"}])", "photo.jpg", false, 0,
       "1_photo.jpg"},
      {R"([])", "same.txt", false, 0, "same.txt"},
      // Compile errors: the first unusable rule fails the list.
      {R"([{"kind":"replace","find":"","replacement":"x"}])", "a", false, 0, "badRule|替换规则的查找内容不能为空"},
      {R"([{"kind":"replace","find":" ","replacement":"_"}])", "a b", false, 0, "a_b"},
      {R"([{"kind":"replace","find":"(","replacement":"x","regex":true}])", "a", false, 0,
       "badRule|非法正则: missing ): ("},
      {R"([{"kind":"replace","find":"a{2,1}","replacement":"x","regex":true}])", "a", false, 0,
       "badRule|非法正则: invalid repetition size: {2,1}"},
      {R"([{"kind":"number","step":0}])", "a", false, 0, "badRule|序号步长不能为 0"},
      {R"([{"kind":"number","pad":10}])", "a", false, 0, "badRule|序号补零位数最多 9"},
      {R"([{"kind":"number","step":0},{"kind":"replace","find":"","replacement":""}])", "a", false, 0,
       "badRule|序号步长不能为 0"},
  };
  // The rules text and the name are printed on failure because the rows have no titles, and EXPECT
  // lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(run(c.rules, c.name, c.is_dir, c.index), c.want) << c.rules << " on " << c.name;
}

// A pattern that matches everywhere multiplies the name with every rule that
// runs it; the planning fails instead of growing it without bound.
TEST(RenameRules, GrowthIsBounded) {
  // The pattern also matches the empty string, so a name of n characters without an x has n + 1
  // matches, each adding ten characters.
  const std::string grow = R"({"kind":"replace","find":"x*","replacement":"0123456789","regex":true})";
  // The first pass turns 3 characters into 4 * 10 + 3 = 43, and the second turns 43 into 44 * 10 +
  // 43 = 483.
  EXPECT_EQ(run("[" + grow + "," + grow + "]", "abc").size(), 483u);
  // A third pass would give 484 * 10 + 483 = 5323 characters, which is refused.
  EXPECT_EQ(run("[" + grow + "," + grow + "," + grow + "]", "abc"), "badRule|新名称过长");
  const std::string big(5000, 'a');
  // A long name is not an error in itself: the insert builds 5001 characters and the replace keeps
  // that length, so the result passes although it is longer than the 5000 refused below.
  EXPECT_EQ(run(R"([{"kind":"insert","text":")" + big + R"("},{"kind":"replace","find":"a","replacement":"b"}])", "n"),
            std::string(5000, 'b') + "n");
  // Here a single match expands a one-character name to 5000 characters. Together with the case
  // above this shows that the bound concerns what a replace adds, not the plain length of its
  // result.
  EXPECT_EQ(run(R"([{"kind":"replace","find":"n","replacement":")" + big + R"("}])", "n"), "badRule|新名称过长");
}

TEST(RenameRules, StemAndExtension) {
  using P = std::pair<std::string, std::string>;
  // The split is at the last dot, and the dot itself belongs to neither half.
  EXPECT_EQ(rename_batch::split_name("archive.tar.gz", false), P("archive.tar", "gz"));
  // A leading dot does not start an extension, which is why an ext-scoped rule leaves ".profile"
  // unchanged.
  EXPECT_EQ(rename_batch::split_name(".profile", false), P(".profile", ""));
  // A trailing dot stays in the stem. Splitting it off would leave an empty extension, and the dot
  // could be lost when the halves are joined again.
  EXPECT_EQ(rename_batch::split_name("notes.", false), P("notes.", ""));
  EXPECT_EQ(rename_batch::split_name("photos.2024", true), P("photos.2024", ""));
  EXPECT_EQ(rename_batch::split_name("", false), P("", ""));
}

// Reader texts, for both sources: the parsed value (command arguments) and
// the text itself (plan files), where the message is followed by a position.
TEST(RenameRules, ReaderErrors) {
  struct Case {
    const char* json;
    // The complete error for the parsed-value reader, but only the beginning of the error for the
    // text reader.
    const char* message;
    bool text_only;  // a key repeated in one object is visible only in text
  };
  // The array form puts the kind first and the fields after it in a fixed order, and the lengths
  // in the messages leave the kind out: ["replace","a"] is reported as length 1. Variants may be
  // given by name or by index, so a number in their place gives a range error instead of a type
  // error. Both spellings of the letter-case key fill one field, so using both is a duplicate even
  // in a parsed value, where they are still two distinct keys.
  const Case cases[] = {
      {R"({})", "missing field `kind`", false},
      {R"({"find":"a"})", "missing field `kind`", false},
      {R"({"kind":"Replace"})", "unknown variant `Replace`, expected one of `replace`, `insert`, `number`, `case`",
       false},
      {R"({"kind":null})", "invalid type: null, expected variant identifier", false},
      {R"({"kind":"replace"})", "missing field `find`", false},
      {R"({"kind":"replace","find":"a"})", "missing field `replacement`", false},
      {R"({"kind":"case"})", "missing field `mode`", false},
      {R"({"kind":"replace","find":"a","replacement":"b","case_sensitive":true,"caseSensitive":false})",
       "duplicate field `case_sensitive`", false},
      {R"({"kind":"replace","find":"a","replacement":"b","caseSensitive":true,"caseSensitive":false})",
       "duplicate field `case_sensitive`", true},
      {R"({"kind":"insert","text":"a","text":"b"})", "duplicate field `text`", true},
      {R"({"kind":"insert","kind":"insert"})", "duplicate field `kind`", true},
      {R"({"kind":"insert","position":"middle"})", "unknown variant `middle`, expected `prefix` or `suffix`", false},
      {R"({"kind":"case","mode":"title"})", "unknown variant `title`, expected one of `lower`, `upper`, `capitalize`",
       false},
      {R"({"kind":"case","mode":"lower","scope":"name"})",
       "unknown variant `name`, expected one of `stem`, `ext`, `all`", false},
      {R"({"kind":"insert","position":2})", "invalid value: integer `2`, expected variant index 0 <= i < 2", false},
      {R"({"kind":"case","mode":3})", "invalid value: integer `3`, expected variant index 0 <= i < 3", false},
      {R"({"kind":"case","mode":"lower","scope":7})", "invalid value: integer `7`, expected variant index 0 <= i < 3",
       false},
      {R"(["replace","a"])", "invalid length 1, expected struct variant RenameRule::Replace with 5 elements", false},
      {R"(["case"])", "invalid length 0, expected struct variant RenameRule::Case with 2 elements", false},
      {R"(["insert","prefix","x","y"])", "invalid length 3, expected 2 elements in sequence", false},
      {R"(["replace","a","b",false,false,"stem",1,2])", "invalid length 7, expected 5 elements in sequence", false},
      {R"([])", "missing field `kind`", false},
      {R"("replace")", "invalid type: string \"replace\", expected internally tagged enum RenameRule", false},
      {R"(null)", "invalid type: null, expected internally tagged enum RenameRule", false},
      {R"({"kind":"replace","find":null,"replacement":""})", "invalid type: null, expected a string", false},
      {R"({"kind":"replace","find":"a","replacement":"b","regex":"yes"})",
       "invalid type: string \"yes\", expected a boolean", false},
      {R"({"kind":"insert","text":5})", "invalid type: integer `5`, expected a string", false},
      {R"({"kind":"number","start":-1})", "invalid value: integer `-1`, expected u64", false},
      // A parsed value holds these only as doubles: the text is what names them.
      {R"({"kind":"number","start":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64", true},
      {R"({"kind":"number","step":-18446744073709551617})",
       "invalid value: integer `-18446744073709551617`, expected u64", true},
      {R"({"kind":"insert","position":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected variant index 0 <= i < 2", true},
      {R"({"kind":"number","pad":4294967296})", "invalid value: integer `4294967296`, expected u32", false},
      {R"({"kind":"number","step":1.5})", "invalid type: floating point `1.5`, expected u64", false},
      {R"({"kind":"number","sep":null})", "invalid type: null, expected a string", false},
  };
  for (const auto& c : cases) {
    auto text = json::read<RenameRule>(c.json);
    // This has to be an ASSERT, since the next lines read error(), which exists only on a failed
    // result. It also ends the whole test, so later rows do not run.
    ASSERT_FALSE(text) << c.json;
    EXPECT_TRUE(text.error().starts_with(c.message)) << c.json << ": " << text.error();
    EXPECT_NE(text.error().find(" at line 1 column "), std::string::npos) << text.error();
    if (c.text_only) continue;
    // The parse result is dereferenced without a check, so each row that gets here must be
    // well-formed JSON that merely does not describe a valid rule.
    auto value = json::from_value<RenameRule>(*json::parse(c.json));
    ASSERT_FALSE(value) << c.json;
    EXPECT_EQ(value.error(), c.message) << c.json;
  }
}

TEST(RenameRules, ReaderFormsAndDefaults) {
  struct Case {
    const char* json;
    RenameRule want;
  };
  // The rows pin that the kind may come after other keys, that keys foreign to the chosen kind are
  // ignored whatever their type ("text":7 on a replace), and that indexes stand for names:
  // [1,1,"x"] is kind 1 = insert, position 1 = suffix. In the array form, trailing fields that
  // have defaults can be left out.
  const Case cases[] = {
      {R"({"kind":"replace","find":"a","replacement":"b"})", {ReplaceRule{"a", "b", false, false, RuleScope::Stem}}},
      {R"({"replacement":"b","scope":"all","caseSensitive":true,"kind":"replace","find":"a","regex":true,"id":1})",
       {ReplaceRule{"a", "b", true, true, RuleScope::All}}},
      {R"({"kind":"replace","find":"a","replacement":"b","text":7})", {ReplaceRule{"a", "b"}}},
      {R"(["replace","a","b"])", {ReplaceRule{"a", "b"}}},
      {R"(["replace","a","b",true,true,2])", {ReplaceRule{"a", "b", true, true, RuleScope::All}}},
      {R"({"kind":"insert"})", {InsertRule{RulePosition::Prefix, ""}}},
      {R"(["insert","suffix","x"])", {InsertRule{RulePosition::Suffix, "x"}}},
      {R"([1,1,"x"])", {InsertRule{RulePosition::Suffix, "x"}}},
      {R"({"kind":"number"})", {NumberRule{RulePosition::Prefix, 1, 1, 0, ""}}},
      {R"({"kind":2,"position":1,"start":0,"step":3,"pad":9,"sep":"-"})",
       {NumberRule{RulePosition::Suffix, 0, 3, 9, "-"}}},
      {R"(["number"])", {NumberRule{}}},
      {R"({"kind":"case","mode":"capitalize"})", {CaseRule{CaseMode::Capitalize, RuleScope::Stem}}},
      {R"({"kind":"case","mode":1,"scope":"ext"})", {CaseRule{CaseMode::Upper, RuleScope::Ext}}},
      {R"(["case","lower","all"])", {CaseRule{CaseMode::Lower, RuleScope::All}}},
  };
  for (const auto& c : cases) {
    auto text = json::read<RenameRule>(c.json);
    ASSERT_TRUE(text) << c.json << ": " << text.error();
    EXPECT_EQ(*text, c.want) << c.json;
    // The same JSON goes through the second reader, so a default or an alias added to one path
    // alone makes this test fail.
    auto value = json::from_value<RenameRule>(*json::parse(c.json));
    ASSERT_TRUE(value) << c.json << ": " << value.error();
    EXPECT_EQ(*value, c.want) << c.json;
    // The written form reads back as the same rule.
    auto again = json::read<RenameRule>(json::write(c.want));
    ASSERT_TRUE(again) << json::write(c.want);
    EXPECT_EQ(*again, c.want);
  }
  // The writer puts the kind first, spells out fields that hold their defaults, and uses
  // "case_sensitive", although the reader accepts the other spelling as well.
  EXPECT_EQ(json::write(RenameRule{ReplaceRule{"a", "b"}}),
            R"({"kind":"replace","find":"a","replacement":"b","regex":false,"case_sensitive":false,"scope":"stem"})");
}

TEST(RenameArgs, ReaderErrors) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Missing fields are reported in declaration order, so {} names only "dir". An error inside an
  // item or a rule comes out with the inner reader's message unchanged and without the index of
  // the element.
  const Case cases[] = {
      {R"({})", "missing field `dir`"},
      {R"({"dir":"/x"})", "missing field `items`"},
      {R"({"dir":"/x","items":[]})", "missing field `rules`"},
      {R"({"dir":"/x","items":[{"name":"n","isDir":false}],"rules":[]})", "missing field `path`"},
      {R"({"dir":"/x","items":[{"path":"p","isDir":false}],"rules":[]})", "missing field `name`"},
      {R"({"dir":"/x","items":[{"path":"p","name":"n"}],"rules":[]})", "missing field `isDir`"},
      {R"({"dir":"/x","items":[5],"rules":[]})", "invalid type: integer `5`, expected struct BatchItem"},
      {R"({"dir":"/x","items":[["p","n"]],"rules":[]})", "invalid length 2, expected struct BatchItem with 3 elements"},
      {R"({"dir":"/x","items":{},"rules":[]})", "invalid type: map, expected a sequence"},
      {R"({"dir":null,"items":[],"rules":[]})", "invalid type: null, expected a string"},
      {R"({"dir":"/x","items":[],"rules":[{"kind":"nope"}]})",
       "unknown variant `nope`, expected one of `replace`, `insert`, `number`, `case`"},
      {R"("x")", "invalid type: string \"x\", expected struct RenameBatchPreviewArgs"},
  };
  for (const auto& c : cases) {
    auto r = json::from_value<RenameBatchPreviewArgs>(*json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.message) << c.json;
  }
  // The message carries the name of the argument struct, so the apply arguments are checked apart
  // from the preview arguments even though both take the same keys.
  auto apply = json::from_value<RenameBatchApplyArgs>(json::Value(3));
  ASSERT_FALSE(apply);
  EXPECT_EQ(apply.error(), "invalid type: integer `3`, expected struct RenameBatchApplyArgs");
  // The array form in key order, and unknown keys ignored.
  auto arr = json::from_value<RenameBatchApplyArgs>(*json::parse(R"(["/x",[["p","n",true]],[["insert"]]])"));
  ASSERT_TRUE(arr) << arr.error();
  // The nested arrays are positional as well: path, name, then the folder flag.
  EXPECT_EQ(arr->items, (std::vector<BatchItem>{{"p", "n", true}}));
  auto extra = json::from_value<RenameBatchApplyArgs>(
      *json::parse(R"({"dir":"/x","items":[{"path":"p","name":"n","isDir":false,"size":3}],"rules":[],"x":1})"));
  ASSERT_TRUE(extra) << extra.error();
}

TEST(RenameNames, NewNameCheck) {
  struct Case {
    // A std::string rather than a C string, because one row contains a NUL byte that would
    // otherwise end the name early and make it look valid.
    std::string name;
    bool ok;
  };
  // A trailing dot or space is refused while a leading one is fine. Device names are compared
  // without regard to letter case and only up to the first dot, so "lpt9.tar.gz" fails while
  // "COM10", "CONSOLE" and "xcon.txt" pass; digits run from 1 to 9, hence "COM0" passes too. Text
  // that is not valid UTF-8 is refused whatever else it contains.
  const Case cases[] = {
      {"a", true},
      {"notes.txt", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"...", false},
      {"notes.", false},
      {"notes ", false},
      {" notes", true},
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x1f", false},
      {"a\"b", false},
      {"a*b", false},
      {"a/b", false},
      {"a:b", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a#b&c%d", true},
      {"\xA9.txt", false},  // not UTF-8: a byte-level match split a character
      {"caf\xC3", false},
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {[] {
         std::string s;
         // The character takes three bytes in UTF-8, so 85 of them fill the 255 limit exactly.
         for (int i = 0; i < 85; ++i) s += "日";
         return s;
       }(),
       true},  // 255 bytes
      {[] {
         std::string s;
         // One more character exceeds the limit although the name has only 86 characters: the
         // check counts bytes, not characters.
         for (int i = 0; i < 86; ++i) s += "日";
         return s;
       }(),
       false},  // 258 bytes
      {"con.txt", false},
      {"CON", false},
      {"Com1", false},
      {"lpt9.tar.gz", false},
      {"nul", false},
      {"aux.", false},
      {"Prn.x", false},
      {"COM0", true},
      {"COM10", true},
      {"CONSOLE", true},
      {"aux_1", true},
      {".con", true},
      {"xcon.txt", true},
  };
  for (const auto& c : cases) EXPECT_EQ(rename_batch::check_new_name(c.name), c.ok) << c.name;
}

// ---- plans ----------------------------------------------------------------------

std::vector<BatchItem> files(std::initializer_list<const char*> names) {
  std::vector<BatchItem> out;
  // Every item is marked as a file, so the rules in the plan tests see a stem and an extension.
  // The path is only the name under a made-up folder.
  for (const char* n : names) out.push_back({std::string("/d/") + n, n, false});
  return out;
}

// "from>to:status" for each row.
std::vector<std::string> rows(const RenamePlan& plan) {
  std::vector<std::string> out;
  for (const auto& e : plan.entries) {
    auto status = json::write(e.status);
    // The status is written as a JSON string, so the first and last characters are quotes and are
    // cut off: "ok" with quotes becomes a bare ok.
    out.push_back(e.from + ">" + e.to + ":" + status.substr(1, status.size() - 2));
  }
  return out;
}

using Rows = std::vector<std::string>;

TEST(RenamePlan, Statuses) {
  struct Case {
    const char* what;
    std::vector<BatchItem> items;
    const char* rules;
    // The names present in the folder, passed in as data. Items need not be among them: "gone" is
    // still planned as ok.
    std::vector<std::string> existing;
    Rows want;
    // True when at least one row is ok and none is conflict or invalid. An empty plan or one with
    // only unchanged rows cannot be applied, while unchanged rows next to an ok one do no harm.
    bool can_apply;
  };
  // Each name runs through both rules in turn. "a.txt" becomes "c.txt" and the second rule finds
  // no b; "b.txt" becomes "a.txt" after the a-rule has already run, so it stays there.
  const char* a_to_c_then_b_to_a =
      R"([{"kind":"replace","find":"a","replacement":"c"},{"kind":"replace","find":"b","replacement":"a"}])";
  // The same two rules in reverse order make both names meet: "b.txt" becomes "a.txt" and then
  // "c.txt", and "a.txt" becomes "c.txt" directly.
  const char* b_to_a_then_a_to_c =
      R"([{"kind":"replace","find":"b","replacement":"a"},{"kind":"replace","find":"a","replacement":"c"}])";
  // The x is a placeholder that keeps the two names apart: "a.txt" goes to "x.txt" and then
  // "b.txt", while "b.txt" goes to "a.txt" after the first rule has passed. The x in "txt" is not
  // touched because the default scope is the stem.
  const char* swap =
      R"([{"kind":"replace","find":"a","replacement":"x"},{"kind":"replace","find":"b","replacement":"a"},
                        {"kind":"replace","find":"x","replacement":"b"}])";
  // The checks have an order: an old name that is not a single folder entry is invalid even when
  // nothing changes, then unchanged, then an invalid new name, then conflict, and otherwise ok.
  // Conflicts ignore letter case and arise against names that stay in the folder or against
  // another row's new name, in which case both rows are marked. A name given up by another item of
  // the batch is free, and so is the item's own old name, which is what allows "a.txt" to become
  // "A.txt".
  const Case cases[] = {
      {"a chain of renamed names",
       files({"b.txt", "ab.txt"}),
       R"([{"kind":"insert","text":"a"}])",
       {"b.txt", "ab.txt"},
       {"b.txt>ab.txt:ok", "ab.txt>aab.txt:ok"},
       true},
      {"letter case only",
       files({"a.txt"}),
       R"([{"kind":"case","mode":"upper"}])",
       {"a.txt"},
       {"a.txt>A.txt:ok"},
       true},
      {"a name that stays",
       files({"b.txt"}),
       R"([{"kind":"replace","find":"b","replacement":"a"}])",
       {"a.txt", "b.txt"},
       {"b.txt>a.txt:conflict"},
       false},
      {"another letter case of a name that stays",
       files({"b.txt"}),
       R"([{"kind":"replace","find":"b","replacement":"A"}])",
       {"a.txt", "b.txt"},
       {"b.txt>A.txt:conflict"},
       false},
      {"a name freed in the same batch",
       files({"a.txt", "b.txt"}),
       a_to_c_then_b_to_a,
       {"a.txt", "b.txt"},
       {"a.txt>c.txt:ok", "b.txt>a.txt:ok"},
       true},
      {"the same new name twice",
       files({"a.txt", "b.txt"}),
       b_to_a_then_a_to_c,
       {"a.txt", "b.txt"},
       {"a.txt>c.txt:conflict", "b.txt>c.txt:conflict"},
       false},
      {"a swap", files({"a.txt", "b.txt"}), swap, {"a.txt", "b.txt"}, {"a.txt>b.txt:ok", "b.txt>a.txt:ok"}, true},
      {"kept name against a new one in another letter case",
       files({"a.txt", "b.TXT"}),
       R"([{"kind":"replace","find":"b","replacement":"A"}])",
       {"a.txt", "b.TXT"},
       {"a.txt>a.txt:unchanged", "b.TXT>A.TXT:conflict"},
       false},
      {"duplicates ignore letter case",
       files({"x.txt", "y.txt"}),
       R"([{"kind":"replace","find":"^x$","replacement":"N","regex":true},
           {"kind":"replace","find":"^y$","replacement":"n","regex":true}])",
       {},
       {"x.txt>N.txt:conflict", "y.txt>n.txt:conflict"},
       false},
      {"a hidden temporary name is a taken name",
       files({"a"}),
       R"([{"kind":"insert","text":".tw-rn-1-0-"}])",
       {"a", ".tw-rn-1-0-a"},
       {"a>.tw-rn-1-0-a:conflict"},
       false},
      {"invalid comes before conflict",
       files({"a", "b"}),
       R"([{"kind":"replace","find":"^.$","replacement":"con","regex":true}])",
       {},
       {"a>con:invalid", "b>con:invalid"},
       false},
      {"a slash from an insert", files({"a"}), R"([{"kind":"insert","text":"x/"}])", {}, {"a>x/a:invalid"}, false},
      {"unchanged comes before invalid",
       files({"notes.", "b"}),
       R"([{"kind":"replace","find":"b","replacement":"c"}])",
       {"notes.", "b"},
       {"notes.>notes.:unchanged", "b>c:ok"},
       true},
      {"only unchanged", files({"a", "b"}), R"([])", {"a", "b"}, {"a>a:unchanged", "b>b:unchanged"}, false},
      {"no items", {}, R"([{"kind":"insert","text":"x"}])", {"a"}, {}, false},
      {"an item missing from the folder",
       files({"gone"}),
       R"([{"kind":"insert","text":"x"}])",
       {"a"},
       {"gone>xgone:ok"},
       true},
      {"numbering counts every item",
       files({"a", "b.x", "c"}),
       R"([{"kind":"number","sep":"-"}])",
       {},
       {"a>1-a:ok", "b.x>2-b.x:ok", "c>3-c:ok"},
       true},
      {"old names that are not one entry of the folder",
       files({"../up.txt", "a/b", ".", "..", ""}),
       R"([{"kind":"insert","text":"x"}])",
       {"up.txt"},
       {"../up.txt>x../up.txt:invalid", "a/b>xa/b:invalid", ".>x.:invalid", "..>x..:invalid", ">x:invalid"},
       false},
      {"an unchanged old name with a slash", files({"../up.txt"}), R"([])", {}, {"../up.txt>../up.txt:invalid"}, false},
      {"a byte-level match that splits a character",
       files({"é.txt", "b"}),
       R"([{"kind":"replace","find":"^\\C","replacement":"","regex":true}])",
       {},
       {"é.txt>\uFFFD.txt:invalid", "b>:invalid"},
       false},
  };
  for (const auto& c : cases) {
    auto plan = plan_items(c.items, rules_of(c.rules), c.existing);
    // A bad row inside the plan is a status, not a failure, so even the tables full of invalid
    // names must produce a plan here.
    ASSERT_TRUE(plan) << c.what << ": " << plan.error().message;
    EXPECT_EQ(rows(*plan), c.want) << c.what;
    EXPECT_EQ(plan->canApply, c.can_apply) << c.what;
    uint64_t counts[4] = {};
    // The status value is used directly as an index, so this relies on the order ok, unchanged,
    // conflict, invalid with values 0 to 3. Reordering the enum breaks the checks below, and a
    // further status needs a larger array.
    for (const auto& e : plan->entries) ++counts[static_cast<int>(e.status)];
    EXPECT_EQ(plan->okCount, counts[0]) << c.what;
    EXPECT_EQ(plan->unchangedCount, counts[1]) << c.what;
    EXPECT_EQ(plan->conflictCount, counts[2]) << c.what;
    EXPECT_EQ(plan->invalidCount, counts[3]) << c.what;
  }
}

TEST(RenamePlan, FailuresEndThePlanning) {
  // The first item takes the largest 64-bit number and the second would need one more. The error
  // ends the whole planning instead of marking the second row, so no partial plan comes back.
  auto overflow = plan_items(files({"a", "b"}), rules_of(R"([{"kind":"number","start":18446744073709551615}])"), {});
  ASSERT_FALSE(overflow);
  // OpError is initialised with the message first and the code second, the reverse of the
  // "code|message" text that run() builds.
  EXPECT_EQ(overflow.error(), (OpError{"序号溢出", "badRule"}));
  auto bad = plan_items(files({"a"}), rules_of(R"([{"kind":"replace","find":"[","replacement":"","regex":true}])"), {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, "badRule");
  // Only the fixed prefix is compared here, leaving the detail about the pattern open; exact texts
  // for two patterns are in the table of rule results.
  EXPECT_TRUE(bad.error().message.starts_with("非法正则: ")) << bad.error().message;
}

TEST(RenamePlan, JsonForm) {
  auto plan = plan_items({{"/d/b.txt", "b.txt", false}}, rules_of(R"([{"kind":"insert","text":"a"}])"), {"b.txt"});
  ASSERT_TRUE(plan);
  // The whole text is compared, so the key order and the camelCase names are part of the contract.
  // The folder flag of the item is not carried into the entry.
  EXPECT_EQ(json::write(*plan),
            R"({"entries":[{"path":"/d/b.txt","from":"b.txt","to":"ab.txt","status":"ok"}],"okCount":1,)"
            R"("unchangedCount":0,"conflictCount":0,"invalidCount":0,"canApply":true})");
  // The nested error is given as from, code, message, so its code comes before the message, unlike
  // in OpError.
  EXPECT_EQ(json::write(ApplyReport{1, 1, {{"x", "notFound", "path not found"}}}),
            R"({"done":1,"failed":1,"errors":[{"from":"x","code":"notFound","message":"path not found"}]})");
}

}  // namespace
}  // namespace tw
