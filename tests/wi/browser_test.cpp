// The Browser on real widgets against the HTTP test server: links clicked
// with the mouse on a page fetched over the network go to its server and
// never to the disk; a local page reads its local links and images; names
// resolve as the table says; mutated pages and pictures load or fail and
// never harm the program; an attention ends a fetch that waits.
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "net_server.h"
#include "wi/classes.h"
#include "wi/qwi_browser.h"
#include "wi_fixture.h"

namespace zema {
namespace browser_test {
namespace {

using namespace wi_test;

class BrowserTest : public ClassesTest {
 protected:
  static void SetUpTestSuite() { servers = new net_server::NetServers(); }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  // A shown window W holding the Browser B; H reads the server's log.
  void SetUp() override {
    ASSERT_TRUE(servers->ok()) << "the test servers did not start";
    ASSERT_EQ(make("H", "", "HTTPClient"), 0);
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({20, 20, 320, 420})}), 0);
    ASSERT_EQ(make("W", "B", "Browser", {text("where"), ints({0, 0, 300, 400})}), 0);
    ASSERT_EQ(set("W", "B", "onError", text("E")), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    browser = dynamic_cast<MWebBrowser*>(object("W", "B")->control());
    ASSERT_NE(browser, nullptr);
  }
  std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(servers->port("http")) + path; }
  // What the server was asked for since the last call, one path a line.
  std::string TakeLog() {
    const std::string log = Fetch("/log/http");
    Fetch("/log/http/clear");
    return log;
  }
  std::string Fetch(const std::string& path) {
    EXPECT_EQ(set("H", "", "get", text(Url(path))), 0);
    EXPECT_EQ(get("H", "", nullptr, 1 << 20), 0);
    return reply().item(2).text();
  }
  int Load(const std::string& url) { return set("W", "B", "load", text(url)); }
  std::string Read(const char* property) {
    EXPECT_EQ(get("W", "B", property, 1 << 20), 0);
    return reply().text();
  }
  // The onError records queued since the last call.
  int Errors() {
    int n = 0;
    for (const auto& r : queued()) n += r[1] == wi_event::onError;
    return n;
  }
  // Clicks the link whose text is `label`: false when the page has none.
  bool ClickLink(const QString& label) {
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (!f.charFormat().isAnchor() || f.text() != label) continue;
        QTextCursor c(browser->document());
        c.setPosition(f.position() + 1);
        const QPoint at = browser->cursorRect(c).center() - QPoint(2, 0);
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
        return true;
      }
    }
    return false;
  }

  static net_server::NetServers* servers;
  MWebBrowser* browser = nullptr;
};

net_server::NetServers* BrowserTest::servers = nullptr;

// The mended fault: on a page fetched over the network, "/x.html" is asked
// of the page's server, and "file://" links and images are refused with
// onError, the page and its history left as they were.
TEST_F(BrowserTest, ARemotePageNeverReadsTheDisk) {
  ASSERT_EQ(Load(Url("/browser/dir/page.html")), 0);
  TakeLog();
  Errors();
  ASSERT_TRUE(ClickLink("root"));
  WI_EXPECT_EVENTUALLY(Read("text").rfind("Served x.", 0) == 0);
  EXPECT_EQ(Read("url"), Url("/x.html"));
  EXPECT_EQ(TakeLog(), "/x.html\n");
  ASSERT_EQ(get("W", "B", "back"), 0);
  const std::string page_text = Read("text");
  ASSERT_TRUE(ClickLink("hostname"));
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Read("text"), page_text);
  EXPECT_EQ(Read("url"), Url("/browser/dir/page.html"));
  ASSERT_EQ(get("W", "B", "status"), 0);
  EXPECT_EQ(reply().ints(), (std::vector<std::int32_t>{0, 0, 1}));

  // A local picture that exists, named by a remote page as an image and as
  // links: the image is not shown, the links lead nowhere, each raising
  // onError; a path beginning "/" is asked of the server.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // (Named without an image kind: the page's address holds the name, and
  // an address holding ".png" is an image's.)
  const QString picture = dir.filePath("secret.pic");
  QImage green(20, 20, QImage::Format_RGB32);
  green.fill(Qt::green);
  ASSERT_TRUE(green.save(picture, "PNG"));
  TakeLog();
  const std::string query = "/browser/local.html?path=" + QUrl::toPercentEncoding(picture).toStdString();
  ASSERT_EQ(Load(Url(query)), 0);
  EXPECT_EQ(Errors(), 1) << "the file image";
  EXPECT_EQ(TakeLog(), query + "\n/browser/abs.png\n");
  const QVariant image = browser->document()->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(picture));
  EXPECT_TRUE(image.value<QPixmap>().isNull()) << "the local picture was shown";
  const QVariant served =
      browser->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(Url("/browser/abs.png"))));
  EXPECT_EQ(served.value<QPixmap>().size(), QSize(60, 30)) << "the server's picture";
  TakeLog();
  Errors();
  ASSERT_TRUE(ClickLink("file link"));
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Read("caption"), "Local");
  ASSERT_TRUE(ClickLink("path link"));
  EXPECT_EQ(TakeLog(), QUrl(picture).toString(QUrl::FullyEncoded).toStdString() + "\n");
  EXPECT_EQ(Errors(), 1) << "the server has no such page";
}

// A page read from the disk follows its links and shows its images from
// the disk; its "#" link only moves within it.
TEST_F(BrowserTest, ALocalPageReadsItsLocalLinksAndImages) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
  QImage red(16, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(dir.filePath("sub/pic.png")));
  auto write = [&](const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write("sub/page.html",
        "<html><head><title>On disk</title></head><body><p><img src=\"pic.png\"></p>"
        "<p><a href=\"../other.html\">other</a> <a href=\"#end\">end</a></p><p><a name=\"end\">End.</a></p></body></html>");
  write("other.html", "<html><body><p>Other page.</p></body></html>");
  const std::string page = dir.filePath("sub/page.html").toStdString();
  ASSERT_EQ(Load(page), 0);
  EXPECT_EQ(Read("url"), page);
  EXPECT_EQ(Read("caption"), "On disk");
  const QVariant image = browser->document()->resource(QTextDocument::ImageResource, QUrl("pic.png"));
  EXPECT_EQ(image.value<QPixmap>().size(), QSize(16, 8));
  ASSERT_TRUE(ClickLink("end"));
  EXPECT_EQ(Read("url"), page);
  ASSERT_TRUE(ClickLink("other"));
  WI_EXPECT_EVENTUALLY(Read("text").rfind("Other page.", 0) == 0);
  EXPECT_EQ(Read("url"), dir.filePath("other.html").toStdString());
  EXPECT_EQ(Errors(), 0);
  // The same page named as a file URL.
  ASSERT_EQ(Load("file://" + page), 0);
  EXPECT_EQ(Read("caption"), "On disk");
}

TEST(BrowserNames, ResolveAsTheTableSays) {
  using Way = BrowserSource::Way;
  using Kind = BrowserSource::Kind;
  const QString remote = "http://h:8/a/b/page.html", local = "/home/u/site/page.html";
  struct Case {
    const char* name;
    QString current;
    bool remote, offline, from_page;
    Way way;
    const char* address;
    Kind kind;
  };
  const Case cases[] = {
      {"http://x/y.html", remote, true, false, true, Way::Network, "http://x/y.html", Kind::Text},
      {"HTTPS://x/y.PNG", local, false, false, true, Way::Network, "HTTPS://x/y.PNG", Kind::Png},
      {"c.html", remote, true, false, true, Way::Network, "http://h:8/a/b/c.html", Kind::Text},
      {"../c.gif", remote, true, false, true, Way::Network, "http://h:8/a/c.gif", Kind::Gif},
      {"../../../../c.html", remote, true, false, true, Way::Network, "http://h:8/c.html", Kind::Text},
      {"./c.jpg", remote, true, false, true, Way::Network, "http://h:8/a/b/c.jpg", Kind::Jpeg},
      {"x.bmp.png", remote, true, false, true, Way::Network, "http://h:8/a/b/x.bmp.png", Kind::Bmp},
      // The mended rules: a remote page's "/" goes to its origin; its local names are refused.
      {"/x.html", remote, true, false, true, Way::Network, "http://h:8/x.html", Kind::Text},
      {"file:///etc/hostname", remote, true, false, true, Way::Refused, "/etc/hostname", Kind::Text},
      {"/x.html", remote, true, true, true, Way::Refused, "/x.html", Kind::Text},
      // The program's own names and a local page's are read where they are.
      {"/x.html", remote, true, false, false, Way::Local, "/x.html", Kind::Text},
      {"file:///etc/hostname", remote, true, false, false, Way::Local, "/etc/hostname", Kind::Text},
      {"../c.html", local, false, false, true, Way::Local, "/home/u/c.html", Kind::Text},
      // Before any document the base is "/".
      {"c.html", "", false, false, false, Way::Local, "/c.html", Kind::Text},
      {"../c.html", "", false, false, true, Way::Local, "/c.html", Kind::Text},
      {"c.html", "page", false, false, false, Way::Local, "page/c.html", Kind::Text},
      {"c.html", "/", false, false, false, Way::Local, "/c.html", Kind::Text},
      // Offline: every name as it is, read locally; nothing over the network.
      {"http://x/y.html", local, false, true, false, Way::Local, "http://x/y.html", Kind::Text},
      {"c.html", remote, true, true, false, Way::Local, "c.html", Kind::Text},
      {"c.html", local, false, true, true, Way::Local, "c.html", Kind::Text},
      {"../c.png", local, false, true, false, Way::Local, "../c.png", Kind::Png},
      {"file:///tmp/a.html", local, false, true, true, Way::Local, "file:///tmp/a.html", Kind::Text},
      {"FILE:///tmp/b.png", remote, true, true, false, Way::Local, "FILE:///tmp/b.png", Kind::Png},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " on " + c.current.toStdString());
    const BrowserSource s = resolve_browser_name(QString::fromUtf8(c.name), c.current, c.remote, c.offline, c.from_page);
    EXPECT_EQ(s.way, c.way);
    EXPECT_EQ(s.address.toStdString(), c.address);
    EXPECT_EQ(s.kind, c.kind);
  }
}

// The current URL: a local document becomes it whether or not it can be
// read, and so does any name loaded offline (as it is, nothing fetched);
// before any document a relative name lies below "/"; a name of an image
// kind is supplied as an image and leaves it alone.
TEST_F(BrowserTest, TheCurrentUrlFollowsTheAddressRules) {
  ASSERT_EQ(Load("nosuch-q7.html"), 0);
  EXPECT_EQ(Read("url"), "/nosuch-q7.html");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(dir.filePath("pic.png")));
  QFile f(dir.filePath("page.html"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("<html><body><p>Page.</p></body></html>");
  f.close();
  const std::string page = dir.filePath("page.html").toStdString();
  ASSERT_EQ(Load(page), 0);
  EXPECT_EQ(Read("url"), page);
  ASSERT_EQ(Load(dir.filePath("pic.png").toStdString()), 0);
  EXPECT_EQ(Read("url"), page);
  ASSERT_EQ(Load("pic.png"), 0);
  EXPECT_EQ(Read("url"), page);
  // A document that cannot be read: the next relative name goes below it.
  ASSERT_EQ(Load("/nonexistent-q7/a/q.html"), 0);
  EXPECT_EQ(Read("url"), "/nonexistent-q7/a/q.html");
  ASSERT_EQ(Load("../r.html"), 0);
  EXPECT_EQ(Read("url"), "/nonexistent-q7/r.html");
  // Offline.
  ASSERT_EQ(Load(page), 0);
  ASSERT_EQ(set("W", "B", "offline", int_scalar(1)), 0);
  TakeLog();
  ASSERT_EQ(Load("other.html"), 0);
  EXPECT_EQ(Read("url"), "other.html");
  const std::string remote = Url("/browser/dir/page.html");
  ASSERT_EQ(Load(remote), 0);
  EXPECT_EQ(Read("url"), remote);
  ASSERT_EQ(Load(page), 0);
  EXPECT_EQ(Read("url"), page);
  EXPECT_EQ(Read("text").rfind("Page.", 0), 0u);
  // A file URL is kept as it is named, and the file it names is shown.
  for (const std::string& name : {"file://" + page, "FILE://" + page}) {
    ASSERT_EQ(Load("nosuch-q7.html"), 0);
    ASSERT_EQ(Load(name), 0);
    EXPECT_EQ(Read("url"), name);
    EXPECT_EQ(Read("text").rfind("Page.", 0), 0u) << name;
  }
  EXPECT_EQ(TakeLog(), "");
  EXPECT_EQ(Errors(), 0);
}

// Mutated pages (with mutated pictures, local names and huge sizes put in)
// load or fail: the Browser answers afterwards and paints. A picture whose
// header claims 10^5 × 10^5 pixels is never decoded.
TEST_F(BrowserTest, MutatedPagesLoadOrFailAndNeverHarm) {
  for (int seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(Load(Url("/browser/mutant/" + std::to_string(seed) + ".html")), 0);
    ASSERT_EQ(get("W", "B", "status", 1 << 20), 0);
    ASSERT_EQ(get("W", "B", "text", 1 << 22), 0);
    ASSERT_EQ(get("W", "B", "contents", 1 << 22), 0);
    (void)browser->grab();
    queued();
  }
  const std::string page = "<html><body><img src=\"" + Url("/browser/huge.png") + "\"></body></html>";
  QTemporaryDir dir;
  QFile f(dir.filePath("huge.html"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(page.data(), qint64(page.size()));
  f.close();
  ASSERT_EQ(Load(f.fileName().toStdString()), 0);
  const QVariant image =
      browser->document()->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(Url("/browser/huge.png"))));
  EXPECT_TRUE(image.value<QPixmap>().isNull());
}

// An attention ends a fetch from a server that never answers, with
// onError: the fetch ends before its 5 s read time-out could have ended it.
TEST_F(BrowserTest, AnAttentionEndsAFetch) {
  Errors();
  std::thread attention([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    task.attnPending = true;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Load(Url("/silent")), 0);
  attention.join();
  task.attnPending = false;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "ended by the time-out";
  EXPECT_EQ(Errors(), 1);
}

}  // namespace
}  // namespace browser_test
}  // namespace zema
