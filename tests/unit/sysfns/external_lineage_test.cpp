// ⎕CLASS, ⎕BASE and ⎕CLONE of objects of an external architecture: which
// library entries they call and with what, what they answer without an
// entry or without a bound interface. The test libraries are loaded first
// by their full paths and then found by their architecture names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interpreter/sysfns/external_architectures.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace external_lineage_test {
namespace {

class ExternalLineageTest : public test::WsSessionTest {
 protected:
  ExternalLineageTest() : WsSessionTest("extlineage") {}
  void SetUp() override {
    WsSessionTest::SetUp();
    full_ = ::dlopen(ZEMA_ZEMAOBJ_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(full_, nullptr) << ::dlerror();
    plain_ = ::dlopen(ZEMA_ZEMAOBJ_PLAIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plain_, nullptr) << ::dlerror();
    parent_handle_ = reinterpret_cast<std::uint32_t (*)()>(::dlsym(full_, "ZEMAObjTest_ParentHandle"));
    parent_flag_ = reinterpret_cast<int (*)()>(::dlsym(full_, "ZEMAObjTest_ParentFlag"));
    ASSERT_NE(parent_handle_, nullptr);
    ASSERT_NE(parent_flag_, nullptr);
    // The reduced library really lacks the two entries.
    ASSERT_EQ(::dlsym(plain_, "ZEMAObj_Parent"), nullptr);
    ASSERT_EQ(::dlsym(plain_, "ZEMAObj_Clone"), nullptr);
  }
  void TearDown() override {
    if (full_) ::dlclose(full_);
    if (plain_) ::dlclose(plain_);
    WsSessionTest::TearDown();
  }
  void* full_ = nullptr;
  void* plain_ = nullptr;
  std::uint32_t (*parent_handle_)() = nullptr;
  int (*parent_flag_)() = nullptr;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ⎕CLASS asks ClassRef for the instance's class and then Parent of each
// class with the class flag set, ending at the null answer; ⎕BASE asks
// Parent of the object itself, with its own flag.
TEST_F(ExternalLineageTest, ParentIsAskedOfEachClassInTurn) {
  test::WsSession s(task_, 512 * 1024);
  ASSERT_EQ(s.type({"O←'fixture.so' ⎕NEW 'x'"}), "");
  const std::uint32_t handle = static_cast<std::uint32_t>(std::stoul(s.type({"O.Handle"})));
  EXPECT_EQ(s.type({"(⎕CLASS O).⎕HANDLE"}), "800 810\n");
  EXPECT_EQ(parent_handle_(), 810u);
  EXPECT_EQ(parent_flag_(), 1);
  EXPECT_EQ(s.type({"O.⎕BASE.⎕HANDLE"}), "810\n");
  EXPECT_EQ(parent_handle_(), handle);
  EXPECT_EQ(parent_flag_(), 0);
  EXPECT_EQ(s.type({"C←O.⎕CLASSREF", "C.⎕BASE.⎕HANDLE"}), "810\n");
  EXPECT_EQ(parent_handle_(), 800u);
  EXPECT_EQ(parent_flag_(), 1);
}

// Clones are objects of the workspace's pool: each is deleted in the
// library when its last reference goes.
TEST_F(ExternalLineageTest, ClonesAreDeletedWithTheirLastReference) {
  test::WsSession s(task_, 512 * 1024);
  ASSERT_EQ(s.type({"O←'fixture.so' ⎕NEW 'x'", "K←O.⎕CLONE 3", "K.Handle-2000+O.Handle"}), "1 2 3\n");
  const std::string before = s.type({"⊃'fixture.so' ⎕EVAL 13"});
  ASSERT_EQ(s.type({"⎕EX 'K'"}), "1\n");
  const int deleted = std::stoi(s.type({"⊃'fixture.so' ⎕EVAL 13"})) - std::stoi(before);
  EXPECT_EQ(deleted, 3);
}

// Without the entries: the texts; with the interface unbound: FILE I/O
// ERROR and no library asked; ⎕CLONE 0 asks nobody.
TEST_F(ExternalLineageTest, MissingEntriesAndUnboundInterfaces) {
  test::WsSession s(task_, 512 * 1024);
  ASSERT_EQ(s.type({"P←'plain.so' ⎕NEW 'x'", "O←'fixture.so' ⎕NEW 'x'"}), "");
  struct Case {
    const char* line;
    const char* text;
  };
  const Case missing[] = {
      {"⎕CLASS P", "Architecture does not support call to get parent class\nDOMAIN ERROR"},
      {"P.⎕BASE", "Architecture does not support call to get parent class\nDOMAIN ERROR"},
      {"P.⎕PARENT", "Architecture does not support call to get parent class\nDOMAIN ERROR"},
      {"P.⎕CLONE 2", "Architecture does not support clone operation\nDOMAIN ERROR"},
  };
  for (const Case& c : missing) EXPECT_TRUE(has(s.type({c.line}), c.text)) << c.line << ": " << s.type({c.line});
  EXPECT_EQ(s.type({"⍴P.⎕CLONE 0"}), "0\n");
  const std::uint32_t asked = parent_handle_();
  close_external_interfaces({}, s.ws());
  for (const char* line : {"⎕CLASS O", "O.⎕BASE", "O.⎕PARENT", "O.⎕CLONE 1", "⎕CLASS P", "P.⎕CLONE 1"}) {
    const std::string out = s.type({line});
    EXPECT_TRUE(has(out, "FILE I/O ERROR")) << line << ": " << out;
    EXPECT_FALSE(has(out, "Architecture")) << line << ": " << out;
  }
  EXPECT_EQ(parent_handle_(), asked);
  EXPECT_EQ(s.type({"⍴O.⎕CLONE 0"}), "0\n");
}

// A library whose line of ancestors never ends fills the workspace and is
// stopped there; the session goes on.
TEST_F(ExternalLineageTest, EndlessAncestorsAreWsFull) {
  test::WsSession s(task_, 512 * 1024);
  ASSERT_EQ(s.type({"G←'fixture.so' ⎕GETCLASS 'x'", "I←'fixture.so' ⎕NEW G", "I.Handle"}), "1900\n");
  EXPECT_TRUE(has(s.type({"⎕CLASS I"}), "WS FULL"));
  EXPECT_GT(parent_handle_(), 4000u);
  EXPECT_EQ(s.type({"1+1"}), "2\n");
  EXPECT_EQ(s.type({"I.⎕BASE.⎕HANDLE"}), "4001\n");
}

}  // namespace
}  // namespace external_lineage_test
}  // namespace zema
