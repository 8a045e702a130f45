// The file-stream service (plain files, the missing-file error, the installable hook) and the
// data-file base, on real files in a scratch folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

#include <unistd.h>

#include "Platform/Errors.h"
#include "Platform/FileStream.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

class FileStream : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tolvay-filestream-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    SetFileStreamHook(nullptr);
    fs::remove_all(folder_);
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(FileStream, MissingFilesAreReportedWithTheQuotedName) {
  for (const std::string& name : {Path("absent.glsm"), std::string("no such.smd"), Path("")}) {
    SCOPED_TRACE(name);
    try {
      CreateFileStream(name, fmOpenRead);
      FAIL() << "no error";
    } catch (const EFOpenError&) {
      FAIL() << "wrong kind";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "File not found: \"" + name + "\"");
    }
  }
}

TEST_F(FileStream, CreateWritesAFileThatReadReturns) {
  const std::string name = Path("data.bin");
  {
    auto out = CreateFileStream(name, fmCreate);
    *out << std::string("ab\0cd", 5);
    FlushWrittenStream(*out);
  }
  EXPECT_EQ(ReadFile(name), std::string("ab\0cd", 5));
  auto in = CreateFileStream(name, fmOpenRead);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()),
            std::string("ab\0cd", 5));

  // Create truncates what was there.
  { auto out = CreateFileStream(name, fmCreate); }
  EXPECT_EQ(ReadFile(name), "");
}

TEST_F(FileStream, CreateInAMissingFolderCannotOpen) {
  const std::string name = Path("missing/data.bin");
  try {
    CreateFileStream(name, fmCreate);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + name + "\". No such file or directory");
  }
}

TEST_F(FileStream, InstalledHookReceivesEveryRequest) {
  std::vector<std::pair<std::string, TFileStreamMode>> requests;
  SetFileStreamHook([&](const std::string& fileName, TFileStreamMode mode) -> std::unique_ptr<std::iostream> {
    requests.emplace_back(fileName, mode);
    return std::make_unique<std::stringstream>("from the hook");
  });
  auto in = CreateFileStream("nowhere/model.smd", fmOpenRead);  // no file needed
  std::string word;
  *in >> word;
  EXPECT_EQ(word, "from");
  CreateFileStream(Path("x.glsm"), fmCreate);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::make_pair(std::string("nowhere/model.smd"), fmOpenRead));
  EXPECT_EQ(requests[1], std::make_pair(Path("x.glsm"), fmCreate));
  EXPECT_FALSE(fs::exists(Path("x.glsm")));

  SetFileStreamHook(nullptr);  // plain files again
  EXPECT_THROW(CreateFileStream("nowhere/model.smd", fmOpenRead), Exception);
}

TEST(StreamClassName, NamesFileAndStringStreams) {
  std::fstream file;
  std::ifstream inFile;
  std::ofstream outFile;
  std::stringstream text;
  std::istringstream inText;
  std::ostringstream outText;
  std::ostream plain(nullptr);
  EXPECT_EQ(StreamClassName(file), "TFileStream");
  EXPECT_EQ(StreamClassName(inFile), "TFileStream");
  EXPECT_EQ(StreamClassName(outFile), "TFileStream");
  EXPECT_EQ(StreamClassName(text), "TStringStream");
  EXPECT_EQ(StreamClassName(inText), "TStringStream");
  EXPECT_EQ(StreamClassName(outText), "TStringStream");
  EXPECT_EQ(StreamClassName(plain), "TStream");
}

// A data file that can only read: it keeps what it read.
class TTextDataFile : public TDataFile {
  TOLVAY_PERSISTENT_CLASS(TTextDataFile)

public:
  using TDataFile::TDataFile;
  std::string Text;
  void LoadFromStream(std::istream& stream) override {
    Text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  }
};

TEST_F(FileStream, DataFileReadsFilesUnderTheirNameWithoutFolder) {
  { std::ofstream(Path("notes.txt")) << "hello"; }
  TTextDataFile data(nullptr);
  EXPECT_EQ(data.SupportedOperations(), dfcRead);
  data.LoadFromFile(Path("notes.txt"));
  EXPECT_EQ(data.Text, "hello");
  EXPECT_EQ(data.SourceName, "notes.txt");
}

TEST_F(FileStream, DataFileThatCannotWriteSaysSo) {
  TTextDataFile data(nullptr);
  const std::regex expected(
      R"(Export for TTextDataFile to (\w+) not available\. \(Source\\Platform\\FileStream, line \d+\))");
  std::ostringstream text;
  try {
    data.SaveToStream(text);
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    std::smatch match;
    const std::string message = e.Message();
    ASSERT_TRUE(std::regex_match(message, match, expected)) << message;
    EXPECT_EQ(match[1], "TStringStream");
  }
  try {
    data.SaveToFile(Path("out.txt"));
    FAIL() << "no error";
  } catch (const EAssertionFailed& e) {
    std::smatch match;
    const std::string message = e.Message();
    ASSERT_TRUE(std::regex_match(message, match, expected)) << message;
    EXPECT_EQ(match[1], "TFileStream");
  }
}

}  // namespace
