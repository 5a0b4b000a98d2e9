// The INI file held in memory: parsing and printing, order, erasing, the
// integer and boolean readers, and the Save that replaces the file whole.
#include "platform/memory_ini.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace zema {
namespace memory_ini_test {
namespace {

namespace fs = std::filesystem;

// A private folder, removed with everything in it.
class TempFolder {
 public:
  // mkdtemp replaces the six X's inside templ's own buffer with a unique name and makes the
  // directory, so templ becomes the path; when it fails, path_ stays empty and every test stops at
  // its ASSERT_FALSE(folder.path().empty()).
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "zema-ini-XXXXXX").string();
    path_ = mkdtemp(templ.data()) ? templ : std::string();
  }
  // The error_code overload keeps remove_all from throwing out of a destructor, and an empty path,
  // from a failed mkdtemp, removes nothing.
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // Gives bare file names in directory order, which is unspecified; the tests compare with no name
  // or a single name, so the order never matters.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename().string());
    return found;
  }

 private:
  std::string path_;
};

// Binary mode keeps "\r\n" and every other byte exactly as written, so what Save wrote is compared
// byte for byte.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MemIniFile, ParsesAndPrintsInOrder) {
  MemIniFile ini;
  // The input mixes "\r\n" and "\n" line ends, has a key before any section, a comment, empty and
  // blank-only lines, a key with no '=', a duplicate key and a [Zeta] section opened twice, whose
  // keys merge into the first one.
  ini.SetText(
      "stray=before any section\r\n"
      "[Zeta]\r\n"
      "b=2\r\n"
      "; a comment\n"
      "\n"
      "   \n"
      "a=1=one\n"
      "flag\n"
      "[Alpha]\n"
      "z=\n"
      "b=first\n"
      "b=second\n"
      "[Zeta]\n"
      "c=3");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Zeta", "Alpha"}));
  EXPECT_EQ(ini.ReadSection("Zeta"), (std::vector<std::string>{"b", "a", "flag", "c"}));
  EXPECT_EQ(ini.ReadString("Zeta", "a", "?"), "1=one") << "the value runs from the first '='";
  EXPECT_EQ(ini.ReadString("Zeta", "flag", "?"), "") << "a line without '=' is a key with no value";
  EXPECT_TRUE(ini.ValueExists("Zeta", "flag"));
  EXPECT_EQ(ini.ReadString("Alpha", "b", "?"), "first");
  EXPECT_EQ(ini.ReadString("zeta", "b", "?"), "?") << "names are compared exactly";
  EXPECT_EQ(ini.ReadString("Zeta", "B", "?"), "?");
  EXPECT_FALSE(ini.SectionExists("stray"));
  EXPECT_TRUE(ini.ReadSection("None").empty());

  const std::string printed = ini.GetText();
  // Printing drops the comment, the blank lines and the key before any section, gives "flag" an
  // '=', ends lines with "\n" and puts one empty line between sections but none after the last;
  // parsing this text again prints it unchanged.
  EXPECT_EQ(printed, "[Zeta]\nb=2\na=1=one\nflag=\nc=3\n\n[Alpha]\nz=\nb=first\n");
  MemIniFile again;
  again.SetText(printed);
  EXPECT_EQ(again.GetText(), printed);
}

TEST(MemIniFile, WritesKeepFirstPlaceAndEraseRemoves) {
  MemIniFile ini;
  ini.WriteString("B", "x", "1");
  ini.WriteString("A", "y", "2");
  ini.WriteString("B", "w", "3");
  // Writing an existing key changes its value where it stands, so x stays ahead of w.
  ini.WriteString("B", "x", "changed");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(ini.ReadSection("B"), (std::vector<std::string>{"x", "w"}));
  EXPECT_EQ(ini.ReadString("B", "x", ""), "changed");

  // Deleting an absent key, or erasing an absent section, must leave the rest untouched.
  ini.DeleteKey("B", "x");
  ini.DeleteKey("B", "absent");
  ini.DeleteKey("Absent", "w");
  EXPECT_EQ(ini.ReadSection("B"), std::vector<std::string>{"w"});
  ini.EraseSection("B");
  ini.EraseSection("Absent");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_FALSE(ini.ValueExists("B", "w"));
  EXPECT_EQ(ini.GetText(), "[A]\ny=2\n");
  // A section written again after its erasure goes at the end.
  ini.WriteInteger("B", "n", -5);
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
}

TEST(MemIniFile, LineEndsInValuesBecomeBlanks) {
  MemIniFile ini;
  // Each '\r' and '\n' becomes one blank, so "\r\n" gives two; "[Injected]" then stays inside the
  // value and, once the text is parsed again, never opens a section of its own.
  ini.WriteString("S", "text", "one\r\ntwo\nthree\r[Injected]");
  ini.WriteString("S", "next", "kept");
  EXPECT_EQ(ini.ReadString("S", "text", ""), "one  two three [Injected]");
  MemIniFile again;
  again.SetText(ini.GetText());
  EXPECT_EQ(again.ReadSections(), std::vector<std::string>{"S"});
  EXPECT_EQ(again.ReadString("S", "text", ""), "one  two three [Injected]");
  EXPECT_EQ(again.ReadString("S", "next", ""), "kept");
}

TEST(MemIniFile, ReadIntegerAndReadBool) {
  MemIniFile ini;
  ini.SetText(
      "[N]\n"
      "dec=42\nneg=-17\nplus=+8\nblanks= 12 \nmax=2147483647\nmin=-2147483648\n"
      "over=2147483648\nunder=-2147483649\nhuge=99999999999999999999\n"
      "hex=0x1F\nHEX=0XfF\nhexall=0xFFFFFFFF\nhexover=0x100000000\nhexbad=0x\nhexjunk=0x1G\n"
      "word=twelve\ntrail=12abc\nempty=\nsign=-\n"
      "[B]\none=1\nzero=0\nt=TRUE\nf=False\nother=yes\nnum=2\n");
  // ReadInteger takes an optional sign, surrounding blanks and a 0x or 0X hex prefix. Anything
  // outside the int range, an empty value, a lone sign, trailing junk or a missing key gives the
  // default 99. 0xFFFFFFFF fits 32 bits and reads as -1, but 0x100000000 does not fit.
  struct Case {
    const char* key;
    int want;
  } cases[] = {
      {"dec", 42},        {"neg", -17},       {"plus", 8},           {"blanks", 12},
      {"max", 2147483647}, {"min", -2147483647 - 1}, {"over", 99},  {"under", 99},
      {"huge", 99},       {"hex", 31},        {"HEX", 255},          {"hexall", -1},
      {"hexover", 99},    {"hexbad", 99},     {"hexjunk", 99},       {"word", 99},
      {"trail", 99},      {"empty", 99},      {"sign", 99},          {"absent", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.ReadInteger("N", c.key, 99), c.want) << c.key;

  // ReadBool reads "1", "0", and "true" or "false" in any case; any other text and a missing key
  // give the default, which the loop checks with both defaults.
  EXPECT_TRUE(ini.ReadBool("B", "one", false));
  EXPECT_FALSE(ini.ReadBool("B", "zero", true));
  EXPECT_TRUE(ini.ReadBool("B", "t", false));
  EXPECT_FALSE(ini.ReadBool("B", "f", true));
  for (const char* key : {"other", "num", "absent"}) {
    EXPECT_TRUE(ini.ReadBool("B", key, true)) << key;
    EXPECT_FALSE(ini.ReadBool("B", key, false)) << key;
  }
  ini.WriteBool("B", "w", true);
  // INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int; it
  // must read back unchanged.
  ini.WriteInteger("B", "i", -2147483647 - 1);
  EXPECT_TRUE(ini.ReadBool("B", "w", false));
  EXPECT_EQ(ini.ReadInteger("B", "i", 0), -2147483647 - 1);
}

TEST(MemIniFile, SaveAndLoad) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/zema.ini";
  MemIniFile ini(path);
  ini.WriteString("Session", "font", "APL 12");
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(read_file(path), "[Session]\nfont=APL 12\n");
  // Save must leave no temporary or backup file beside the saved one.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"zema.ini"}) << "no file left beside it";

  MemIniFile loaded(path);
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.ReadString("Session", "font", ""), "APL 12");

  // A file that cannot be read empties the content.
  MemIniFile missing(folder.path() + "/absent.ini");
  // The key written before the failed Load must be gone afterwards.
  missing.WriteString("S", "k", "v");
  EXPECT_FALSE(missing.Load());
  EXPECT_TRUE(missing.ReadSections().empty());
  // A directory's path is no file to read, so Load fails.
  MemIniFile directory(folder.path());
  EXPECT_FALSE(directory.Load());
}

TEST(MemIniFile, SaveReplacesTheFileAndKeepsItsPermissions) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/zema.ini";
  {
    std::ofstream old(path);
    // The old content is longer than the new, so an in-place write that failed to truncate would
    // show leftover bytes.
    old << "[Old]\nkey=a much longer old value than the new content has\n";
  }
  // 0640 is set here so that the check below tests Save keeping the mode, not the umask's default.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  MemIniFile ini(path);
  ASSERT_TRUE(ini.Load());
  ini.EraseSection("Old");
  ini.WriteString("New", "k", "v");
  std::string error;
  ASSERT_TRUE(ini.Save(&error)) << error;
  EXPECT_EQ(read_file(path), "[New]\nk=v\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A different inode shows that a new file replaced the old one instead of the old one being
  // rewritten.
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(folder.names(), std::vector<std::string>{"zema.ini"});
}

TEST(MemIniFile, SaveIntoAMissingFolderFailsAndLeavesNothing) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/missing/zema.ini";
  MemIniFile ini(path);
  ini.WriteString("S", "k", "v");
  std::string error;
  EXPECT_FALSE(ini.Save(&error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // The message names both the path and the system's text for ENOENT.
  EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
  EXPECT_TRUE(folder.names().empty());
  EXPECT_FALSE(ini.Save(nullptr)) << "no place for the message";
}

TEST(MemIniFile, FailedRenameRemovesTheNewFile) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  // A folder that is not empty stands where the file should go.
  const std::string path = folder.path() + "/zema.ini";
  // A file cannot be renamed over a directory that holds a file, so Save's last step fails; the
  // test then checks that its new file is gone and the directory's content untouched.
  ASSERT_TRUE(fs::create_directory(path));
  { std::ofstream(path + "/inside") << "x"; }
  MemIniFile ini(path);
  ini.WriteString("S", "k", "v");
  std::string error;
  EXPECT_FALSE(ini.Save(&error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"zema.ini"});
  EXPECT_EQ(read_file(path + "/inside"), "x");
}

TEST(MemIniFile, FailedSaveLeavesTheOldFileAsItWas) {
  // Root is not held back by a folder's permissions, so Save would succeed there.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder.path() + "/zema.ini";
  {
    std::ofstream old(path);
    old << "[Old]\nk=v\n";
  }
  // With mode 0500 the folder can be read but nothing can be made in it, so Save fails before it
  // can touch the old file.
  ASSERT_EQ(chmod(folder.path().c_str(), 0500), 0);
  MemIniFile ini(path);
  ini.WriteString("New", "k", "v");
  std::string error;
  EXPECT_FALSE(ini.Save(&error));
  // Write access is given back so that TempFolder's destructor can remove the folder.
  chmod(folder.path().c_str(), 0700);
  EXPECT_EQ(read_file(path), "[Old]\nk=v\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"zema.ini"});
}

// A name that is no regular file of an INI file's size loads as an empty
// file and is never replaced by Save; a name that leads nowhere (no file,
// or a link to none) loads empty and Save makes the file.
TEST(MemIniFile, NamesThatAreNoRegularFileLoadEmptyAndStay) {
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string dir = folder.path() + "/dir", fifo = folder.path() + "/fifo", loop = folder.path() + "/loop",
                    large = folder.path() + "/large", dangling = folder.path() + "/dangling",
                    missing = folder.path() + "/missing", device = folder.path() + "/device";
  // Each special name below is checked through lstat, which looks at a link itself, not at what it
  // points to.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // The device through a link of the test's own: a Save that went wrong
  // would replace the link, never the device.
  ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to itself can never be resolved.
  ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
  ASSERT_EQ(::symlink((folder.path() + "/nowhere").c_str(), dangling.c_str()), 0);
  std::ofstream(large) << "[s]\nk=v\n";
  // 64 << 20 is 64 MiB, left sparse, far beyond an INI file's size.
  ASSERT_EQ(::truncate(large.c_str(), 64 << 20), 0);  // sparse
  for (const std::string& name : {dir, fifo, loop, large, device}) {
    struct stat before {};
    ::lstat(name.c_str(), &before);
    MemIniFile f(name);
    EXPECT_FALSE(f.Load()) << name;
    EXPECT_TRUE(f.ReadSections().empty()) << name;
    f.WriteString("s", "k", "new");
    std::string error;
    EXPECT_FALSE(f.Save(&error)) << name;
    EXPECT_NE(error.find(name), std::string::npos) << error;
    struct stat after {};
    ::lstat(name.c_str(), &after);
    // Mode and size that are the same before and after show the name was neither replaced nor
    // written.
    EXPECT_EQ(after.st_mode, before.st_mode) << name;
    EXPECT_EQ(after.st_size, before.st_size) << name;
  }
  for (const std::string& name : {dangling, missing}) {
    MemIniFile f(name);
    EXPECT_FALSE(f.Load()) << name;
    f.WriteString("s", "k", "new");
    std::string error;
    // A name that leads nowhere must be created by Save and read back through the same name.
    EXPECT_TRUE(f.Save(&error)) << name << ": " << error;
    MemIniFile back(name);
    EXPECT_TRUE(back.Load()) << name;
    EXPECT_EQ(back.ReadString("s", "k", ""), "new") << name;
  }
}

}  // namespace
}  // namespace memory_ini_test
}  // namespace zema
