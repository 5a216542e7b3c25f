// Small platform layers: the trash and fast file copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "helpers/temp.h"
#include "platform/file_copy.h"
#include "platform/trash.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(Trash, MovesIntoTheHomeTrashAndRefusesMissing) {
  test::TempDir t;
  const std::string file = t / "doomed.txt";
  test::write_file(file, "bye");
  ASSERT_TRUE(trash::move_to_trash(file));
  EXPECT_FALSE(test::exists(file));
  // The test main points XDG_DATA_HOME into its temp folder, so the variable is set here and the
  // user's trash stays untouched.
  const std::string trash = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash";
  EXPECT_EQ(test::read_file(trash + "/files/doomed.txt"), "bye");
  EXPECT_TRUE(test::exists(trash + "/info/doomed.txt.trashinfo"));

  auto missing = trash::move_to_trash(t / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().err, ENOENT);
  EXPECT_FALSE(missing.error().message.empty());
}

TEST(FileCopy, RegularFilesPipesAndEmptyFiles) {
  test::TempDir t;
  // 3 MiB and 17 bytes, 3145745 in all: an odd length, so a copy in even-sized blocks ends with a
  // short one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The bytes run 0, 31, 62 and on, repeating after 256, so neighbours differ and a copy shifted
  // by a few bytes fails the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  test::write_file(t / "src", big);
  auto copy = [&](const std::string& from, const std::string& to) {
    os::Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    os::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    return file_copy::copy_contents(in.get(), out.get());
  };
  auto n = copy(t / "src", t / "dst");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, big.size());
  EXPECT_EQ(test::read_file(t / "dst"), big);

  test::write_file(t / "empty", "");
  // A failed copy yields 99, which can't pass for the 0 bytes expected.
  EXPECT_EQ(copy(t / "empty", t / "empty2").value_or(99), 0u);

  // A pseudo file that reports size 0 but has content.
  auto proc = copy("/proc/self/status", t / "status");
  ASSERT_TRUE(proc);
  EXPECT_GT(*proc, 0u);

  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Five bytes fit in the pipe's buffer, so this returns with no reader yet. The write end must
  // close before the copy, which would otherwise wait for more instead of meeting the end.
  ASSERT_EQ(::write(p[1], "piped", 5), 5);
  ::close(p[1]);
  os::Fd in(p[0]);
  os::Fd out(::open((t / "fromPipe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_EQ(file_copy::copy_contents(in.get(), out.get()).value_or(0), 5u);
  EXPECT_EQ(test::read_file(t / "fromPipe"), "piped");
}

}  // namespace
}  // namespace tw
