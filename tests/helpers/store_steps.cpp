/*
 * Prepares and inspects the state folder behind a Harness, and runs tables of commands against it.
 * Seeding and reading go straight to the files, while run_steps goes through Harness::call. A
 * typical test seeds a state, runs its steps and then compares the stored state or the log.
 */
#include "helpers/store_steps.h"

#include "support/json_value.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tw::test {

std::string store_dir(const Harness& h) { return h.data_dir() + "/data"; }

void seed_state(const Harness& h, const AppState& s) {
  make_dirs(store_dir(h));
  write_file(store_dir(h) + "/state.json", state::write_state(s));
}

// A new store is made for each call, so the answer comes from the folder and not from an object
// the commands use.
AppState stored_state(const Harness& h) { return StateStore::make(store_dir(h)).load(); }

std::string state_text(const Harness& h) {
  std::string p = store_dir(h) + "/state.json";
  return exists(p) ? read_file(p) : std::string();
}

std::vector<json::Value> log_records(const Harness& h) {
  std::vector<json::Value> out;
  std::string p = store_dir(h) + "/state-log.ndjson";
  if (!exists(p)) return out;
  std::istringstream in(read_file(p));
  for (std::string line; std::getline(in, line);) {
    auto v = json::parse(line);
    EXPECT_TRUE(v.has_value()) << "damaged log line: " << line;
    if (v) out.push_back(*v);
  }
  return out;
}

std::vector<std::string> log_lines(const Harness& h) {
  std::vector<std::string> out;
  for (const auto& r : log_records(h))
    out.push_back(r.value("section", "") + "/" + r.value("action", "") + "/" + r.value("detail", ""));
  return out;
}

void run_steps(Harness& h, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + s.cmd + " " + s.args);
    auto r = h.call(s.cmd, s.args);
    auto v = json::parse(r.json);
    // A reply that is not JSON ends the whole table, because ASSERT returns from this function;
    // the EXPECT checks below let later steps run. On an expected success, the message of the step
    // is not compared.
    ASSERT_TRUE(v.has_value()) << r.json;
    if (s.code.empty()) {
      EXPECT_TRUE(r.ok) << r.json;
    } else if (s.code == kText) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(*v, json::Value(s.message));
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(*v, (json::Value{{"code", s.code}, {"message", s.message}}));
    }
  }
}

}  // namespace tw::test
