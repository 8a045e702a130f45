// Output files written whole or not at all and never through a link: a failure (a file size
// limit standing in for a full disk) leaves the target as it was and nothing beside it.
#include "Platform/WholeFile.h"

#include "Platform/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Directory iteration has no specified order, so the names are sorted. Comparing the whole listing
// also exposes a temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What `write` gives in a child process whose files may grow to 1000 bytes at most.
std::string InLimitedChild(const std::function<std::string()>& write) {
  // The child works on a copy of the memory, so its result string has to come back through a pipe.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    // Both the soft and the hard limit are set, and only in the child: an unprivileged process
    // cannot raise its hard limit again, and the parent still has to write 4000 bytes later.
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::string reason = write();
    // Leaving with _exit afterwards skips the exit handlers and stream flushing inherited from the
    // test program, which would otherwise run in the child as well.
    [[maybe_unused]] const ssize_t sent = ::write(pipeEnds[1], reason.data(), reason.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  // The parent's copy of the write end has to be closed by now, or read would never report the end
  // and the loop would hang. Reading before waitpid also keeps a child with a long result from
  // blocking on a full pipe.
  std::string reason;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    reason.append(buffer, static_cast<size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return reason;
}

TEST(WholeFile, AFailedWriteLeavesTheTargetAsItWasAndNothingBesideIt) {
  const TTestFolder scratch("whole-file");
  const fs::path& folder = scratch.Path();
  const std::string target = (folder / "out.smd").string();
  // The stream is a temporary, closed at the end of this statement, so the text is on file before
  // the fork.
  std::ofstream(target) << "earlier";
  const std::string big(4000, 'x');
  // The writers return the system's error text, here that of EFBIG, and an empty string on
  // success.
  EXPECT_EQ(InLimitedChild([&] { return WriteFileWhole(target, big); }), "File too large");
  EXPECT_EQ(ReadFile(target), "earlier");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"out.smd"});

  // With no earlier file at this name, the partly written one must disappear altogether.
  const std::string frame = (folder / "frame.png").string();
  EXPECT_EQ(InLimitedChild([&] { return WriteNewFile(frame, big); }), "File too large");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"out.smd"});

  // The same call without the limit succeeds, which shows that the limit caused the failure above.
  EXPECT_EQ(WriteFileWhole(target, big), "");
  EXPECT_EQ(ReadFile(target), big);
}

TEST(WholeFile, ALinkAtTheNameIsReplacedOrRefusedNeverFollowed) {
  const TTestFolder scratch("whole-file");
  const fs::path& folder = scratch.Path();
  const fs::path outside = folder / "outside.txt", link = folder / "link", frame = folder / "frame";
  std::ofstream(outside) << "not yours";
  fs::create_symlink(outside, link);
  fs::create_symlink(outside, frame);
  // A link counts as an existing name, so the call is refused and the link's target keeps its
  // text.
  EXPECT_EQ(WriteNewFile(frame.string(), "picture"), "File exists");
  EXPECT_EQ(WriteNewFile((folder / "new").string(), "picture"), "");
  EXPECT_EQ(WriteNewFile((folder / "new").string(), "again"), "File exists");
  EXPECT_EQ(WriteFileWhole(link.string(), "model"), "");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "model");
  EXPECT_EQ(ReadFile(folder / "new"), "picture");
  EXPECT_EQ(ReadFile(outside), "not yours");
  // A device is written to as it is, never replaced by a file.
  EXPECT_EQ(WriteFileWhole("/dev/null", "model"), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WholeFile, AFolderOfItsOwnHoldsWhatAnotherProgramWritesUntilCommitted) {
  const TTestFolder scratch("whole-file");
  const fs::path& folder = scratch.Path();
  const fs::path target = folder / "video.mp4";
  // The link dangles: following it would create "outside", whose absence is checked at the end.
  fs::create_symlink(folder / "outside", target);
  {
    // Destroyed without Commit, the object removes its temporary file and leaves the target alone.
    const TWholeFileFolder unfinished(target.string());
    std::ofstream(unfinished.TemporaryPath()) << "half";
    // The temporary file keeps the target's name, so a program that chooses its format by
    // extension still sees .mp4.
    EXPECT_EQ(fs::path(unfinished.TemporaryPath()).filename(), "video.mp4");
  }
  EXPECT_EQ(Names(folder), std::vector<std::string>{"video.mp4"});  // still the link
  {
    TWholeFileFolder finished(target.string());
    // The stream is closed before Commit runs, so the complete text is what gets moved into place.
    std::ofstream(finished.TemporaryPath()) << "whole";
    EXPECT_EQ(finished.Commit(), "");
  }
  EXPECT_EQ(Names(folder), std::vector<std::string>{"video.mp4"});
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadFile(target), "whole");
  EXPECT_FALSE(fs::exists(folder / "outside"));
  try {
    TWholeFileFolder device("/dev/null");
    ADD_FAILURE() << "no error";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot write file \"/dev/null\". not a regular file");
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

}  // namespace
