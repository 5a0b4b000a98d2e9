// The display text of objects of an external architecture, short and long,
// with the test library bound by its architecture name: loaded first by
// its full path, it is then found by that name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "host/charset.h"
#include "interpreter/output/object_text.h"
#include "interpreter/sysfns/external_architectures.h"
#include "tests/unit/support/test_workspace.h"
#include "tests/unit/support/ws_session.h"

namespace zema {
namespace external_display_test {
namespace {

class ExternalDisplayTest : public test::WsSessionTest {
 protected:
  ExternalDisplayTest() : WsSessionTest("extdisplay") {}
  void SetUp() override {
    WsSessionTest::SetUp();
    library_ = ::dlopen(ZEMA_ZEMAOBJ_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << ::dlerror();
  }
  void TearDown() override {
    if (library_) ::dlclose(library_);
    WsSessionTest::TearDown();
  }
  void* library_ = nullptr;
};

std::string text(std::uint32_t slot, bool long_form, Ws ws) {
  return internal_to_utf8(object_display_text(slot, false, ws, long_form));
}

// An object and a class: the architecture's name alone in the short form,
// with the library's class name after its last dot in the long form; once
// the architecture is unbound, no library is asked.
TEST_F(ExternalDisplayTest, ShowsTheArchitectureAndTheClassName) {
  test::WsSession s(task_, 512 * 1024);
  ASSERT_EQ(s.type({"O←'fixture.so' ⎕NEW 'x'", "C←O.⎕CLASSREF", "O C"}), "[fixture.so object] {fixture.so class}\n");
  struct Case {
    std::uint32_t slot;
    bool long_form;
    const char* want;
  };
  const Case cases[] = {
      {1, false, "[fixture.so object]"},
      {1, true, "[fixture.so:Thing]"},
      {2, false, "{fixture.so class}"},
      {2, true, "{fixture.so:Kind}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.slot, c.long_form, s.ws()), c.want) << c.slot << c.long_form;
  close_external_interfaces({}, s.ws());
  EXPECT_EQ(text(1, false, s.ws()), "[???]");
  EXPECT_EQ(text(2, true, s.ws()), "[???]");
  // Its members are not asked of a library either.
  EXPECT_NE(s.type({"O.Handle"}).find("FILE I/O ERROR"), std::string::npos);
  EXPECT_NE(s.type({"O.Value←1"}).find("FILE I/O ERROR"), std::string::npos);
}

}  // namespace
}  // namespace external_display_test
}  // namespace zema
