// The Movie on real widgets, playing animated GIF files the test writes
// byte by byte: its readings before and after a load, a single run and an
// endless one (whatever the file's own loop count says) with onStop raised
// once, the first frame shown, the open-file dialog answered through the
// modal hook, files that cannot be loaded (nothing changes, nothing waits),
// a file that fails while it plays, and a movie deleted while it plays.
#include <sys/stat.h>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMovie>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "earlier_build/earlier_profile.h"
#include "platform/file_filters.h"
#include "wi/classes.h"
#include "wi/qwi_movie.h"
#include "windows/shell_window.h"
#include "test_gif.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace movie_test {
namespace {

// Clears the modal hook when the test ends, however it ends.
struct HookGuard {
  explicit HookGuard(std::function<int(QDialog*)> hook) { set_run_modal_hook(std::move(hook)); }
  ~HookGuard() { set_run_modal_hook(nullptr); }
};

// An animated GIF of one colour a frame (colour index frame % 4).
QByteArray gif(int frames, int w, int h, int delay, bool loop_forever) {
  return animated_gif(frames, w, h, delay, loop_forever);
}

class MovieTest : public ClassesTest {
 protected:
  // A shown window W in pixels with a Movie M at 10 10, 40 × 40.
  void SetUp() override {
    ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
    ASSERT_EQ(make("W", "M", "Movie", {text("where"), ints({10, 10, 40, 40})}), 0);
    ASSERT_EQ(get("W", "", "show"), 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_of("W")));
    ASSERT_TRUE(dir.isValid());
  }
  QwiMovie* movie() { return dynamic_cast<QwiMovie*>(object("W", "M")); }
  std::int32_t int_of(const char* property, const char* object = "M") {
    EXPECT_EQ(get("W", object, property), 0);
    const std::vector<std::int32_t> v = reply().ints();
    return v.size() == 1 ? v[0] : -99;
  }
  std::string text_of(const char* property) {
    EXPECT_EQ(get("W", "M", property), 0);
    return reply().text();
  }
  // A file in the test's folder holding `bytes`; its path.
  std::string file(const std::string& name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromStdString(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
  }
  // The onStop records queued (each record's words), emptying the queue.
  std::vector<std::vector<std::int32_t>> stops() {
    std::vector<std::vector<std::int32_t>> out;
    for (auto& r : queued())
      if (r[1] == wi_event::onStop) out.push_back(r);
    return out;
  }
  // The pixel at the label's centre.
  QRgb centre() {
    QLabel* l = movie()->label();
    return l->grab().toImage().pixel(l->width() / 2, l->height() / 2);
  }
  QTemporaryDir dir;
};

TEST_F(MovieTest, AFreshMovieHasNoMovieAndItsMethodsDoNothing) {
  EXPECT_EQ(int_of("playing"), -1);
  EXPECT_EQ(int_of("position"), 0);
  EXPECT_EQ(text_of("file"), "");
  EXPECT_EQ(int_of("style"), 0);
  EXPECT_EQ(int_of("movieref"), 0);
  ASSERT_EQ(get("W", "M", "volume"), 0);
  EXPECT_EQ(reply().type(), 9);
  EXPECT_EQ(reply().floats(), std::vector<double>{1.0});
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  EXPECT_EQ(int_of("play"), -1);
  for (const char* method : {"stop", "rewind", "preview", "poster"}) {
    SCOPED_TRACE(method);
    ASSERT_EQ(get("W", "M", method), 0);
    EXPECT_EQ(reply().shape(), (std::vector<std::uint32_t>{0, 0}));
  }
  EXPECT_TRUE(stops().empty());
  for (const char* p : {"playing", "position", "movieref"}) EXPECT_EQ(set("W", "M", p, int_scalar(1)), 12) << p;

  ASSERT_EQ(get("W", "M", "properties"), 0);
  const std::vector<std::string> names = reply().texts();
  for (const char* name : {"file", "playing", "style", "position", "movieref"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  for (const char* name : {"font", "volume"}) EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
  ASSERT_EQ(get("W", "M", "methods"), 0);
  const std::vector<std::string> methods = reply().texts();
  for (const char* name : {"Play", "Rewind", "Stop", "Preview", "Poster"})
    EXPECT_NE(std::find(methods.begin(), methods.end(), name), methods.end()) << name;
  ASSERT_EQ(get("W", "M", "events"), 0);
  const std::vector<std::string> events = reply().texts();
  EXPECT_NE(std::find(events.begin(), events.end(), "onStop"), events.end());
}

TEST_F(MovieTest, VolumeTakesOneNumberFromMinusOneToOneAndReadsOne) {
  struct Case {
    const char* what;
    Value value;
    int code;
  };
  const Case cases[] = {
      {"0.5", float_scalar(0.5), 0},     {"1", int_scalar(1), 0},          {"¯1", int_scalar(-1), 0},
      {"2", int_scalar(2), 12},          {"¯1.5", float_scalar(-1.5), 12}, {"two", ints({0, 0}), 20},
      {"empty", ints({}), 12},           {"text", text("a"), 12},          {"matrix", ints({0, 0, 0, 0}, {2, 2}), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(set("W", "M", "volume", c.value), c.code);
    ASSERT_EQ(get("W", "M", "volume"), 0);
    EXPECT_EQ(reply().floats(), std::vector<double>{1.0});
  }
}

TEST_F(MovieTest, ALoadedMovieShowsItsFirstFrameStopped) {
  const std::string path = file("three.gif", gif(3, 20, 20, 2, false));
  ASSERT_EQ(set("W", "M", "file", text(path)), 0);
  EXPECT_EQ(text_of("file"), path);
  EXPECT_EQ(int_of("playing"), 0);
  EXPECT_EQ(int_of("position"), 0);
  const std::int32_t ref = int_of("movieref");
  EXPECT_GT(ref, 0);
  WI_EXPECT_EVENTUALLY(centre() == kGifColours[0]);
  // Another file is another movie.
  ASSERT_EQ(set("W", "M", "file", text(path)), 0);
  EXPECT_NE(int_of("movieref"), ref);
  EXPECT_GT(int_of("movieref"), 0);
}

// A single run ends on its last frame, an endless one runs until stopped,
// whatever loop count the file asks for; each raises onStop once.
TEST_F(MovieTest, PlayRunsOnceOrEndlesslyAndRaisesOnStopOnce) {
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  const std::int32_t m = tie("W", "M");
  for (bool loop_forever : {false, true}) {
    SCOPED_TRACE(loop_forever ? "the file loops" : "the file runs once");
    const std::string path = file(loop_forever ? "loop.gif" : "once.gif", gif(3, 8, 8, 5, loop_forever));
    ASSERT_EQ(set("W", "M", "file", text(path)), 0);

    // Once: onStop at the end, stopped on the last frame.
    ASSERT_EQ(set("W", "M", "style", int_scalar(0)), 0);
    EXPECT_EQ(int_of("play"), 1);
    EXPECT_EQ(int_of("playing"), 1);
    WI_EXPECT_EVENTUALLY(int_of("playing") != 1);
    EXPECT_EQ(int_of("playing"), 2);
    EXPECT_EQ(int_of("position"), 2);
    QTest::qWait(150);
    EXPECT_EQ(int_of("position"), 2);
    const auto once = stops();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0][0], m);
    EXPECT_EQ(std::vector<std::int32_t>(once[0].begin() + 5, once[0].end()), (std::vector<std::int32_t>{0, 0, 0, 0}));
    // Stopping what is not running raises nothing.
    ASSERT_EQ(get("W", "M", "stop"), 0);
    EXPECT_TRUE(stops().empty());

    // Endless: the frames come round again and again until stop.
    ASSERT_EQ(set("W", "M", "style", int_scalar(2)), 0);
    int shown = 0;
    const QMetaObject::Connection c =
        QObject::connect(movie()->movie(), &QMovie::frameChanged, [&shown](int) { ++shown; });
    EXPECT_EQ(int_of("play"), 1);
    WI_EXPECT_EVENTUALLY_MS(shown >= 8, 5000);
    QObject::disconnect(c);
    EXPECT_EQ(int_of("playing"), 1);
    EXPECT_TRUE(stops().empty());
    ASSERT_EQ(get("W", "M", "stop"), 0);
    EXPECT_NE(int_of("playing"), 1);
    const std::int32_t at = int_of("position");
    QTest::qWait(100);
    EXPECT_EQ(int_of("position"), at);
    EXPECT_EQ(stops().size(), 1u);
  }
}

TEST_F(MovieTest, PreviewAndPosterStopARunningMovie) {
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  ASSERT_EQ(set("W", "M", "file", text(file("a.gif", gif(4, 4, 4, 5, false)))), 0);
  ASSERT_EQ(set("W", "M", "style", int_scalar(2)), 0);
  for (const char* method : {"preview", "poster", "stop"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(int_of("play"), 1);
    ASSERT_EQ(get("W", "M", "rewind"), 0);
    EXPECT_EQ(int_of("playing"), 1);  // rewinding does not stop it
    ASSERT_EQ(get("W", "M", method), 0);
    EXPECT_NE(int_of("playing"), 1);
    EXPECT_EQ(stops().size(), 1u);
  }
  // Loading another file stops the old movie without onStop.
  EXPECT_EQ(int_of("play"), 1);
  ASSERT_EQ(set("W", "M", "file", text(file("b.gif", gif(2, 4, 4, 5, false)))), 0);
  EXPECT_EQ(int_of("playing"), 0);
  QTest::qWait(100);
  EXPECT_TRUE(stops().empty());
}

// The earlier program's dialog: "Video files" and "All files" with "*.*",
// which here matches every file (names without a dot too): the dialog
// shows the descriptions alone and filters the second by "*".
TEST_F(MovieTest, TheEarlierProgramsDialogOffersVideoAndAllFiles) {
  install_build_profile(earlier_build_profile());
  bool hidden = false;
  QStringList filters;
  {
    HookGuard hook([&](QDialog* d) {
      if (auto* f = qobject_cast<QFileDialog*>(d)) {
        filters = f->nameFilters();
        hidden = f->testOption(QFileDialog::HideNameFilterDetails);
      }
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(set("W", "M", "file", ints({})), 0);
  }
  install_build_profile(full_build_profile());
  EXPECT_EQ(filters, (QStringList{"Video files (*.gif)", "All files (*)"}));
  EXPECT_TRUE(hidden);
  bool hide_details = false;
  EXPECT_EQ(file_dialog_filters("Video files|*.gif|All files|*.*", &hide_details), filters);
  EXPECT_TRUE(hide_details);
}

TEST_F(MovieTest, AnEmptyFileAsksWithTheOpenFileDialog) {
  const std::string first = file("first.gif", gif(2, 4, 4, 5, false));
  ASSERT_EQ(set("W", "M", "file", text(first)), 0);
  const std::int32_t ref = int_of("movieref");
  QFileDialog* asked = nullptr;
  QStringList filters;
  {
    HookGuard hook([&](QDialog* d) {
      asked = qobject_cast<QFileDialog*>(d);
      if (asked) filters = asked->nameFilters();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(set("W", "M", "file", ints({})), 0);
  }
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(filters, (QStringList{"Video files (*.gif)", "All files (*)"}));
  EXPECT_EQ(text_of("file"), first);
  EXPECT_EQ(int_of("movieref"), ref);

  const std::string chosen = file("chosen.gif", gif(2, 4, 4, 5, false));
  {
    HookGuard hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      f->selectFile(QString::fromStdString(chosen));
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(set("W", "M", "file", text("")), 0);
  }
  EXPECT_EQ(text_of("file"), chosen);
  EXPECT_NE(int_of("movieref"), ref);
}

// A file that cannot be loaded is no error: the name is taken, the movie
// loaded before goes without onStop, and no movie is loaded.
TEST_F(MovieTest, AFileThatHoldsNoMovieIsTakenAndLeavesNoMovie) {
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  const QByteArray good = gif(3, 4, 4, 5, false);
  const std::string path = file("good.gif", good);
  const std::string fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string bad[] = {
      file("garbage.gif", QByteArray("GIF89a") + QByteArray(200, '\x55')),
      file("header.gif", good.left(20)),
      file("empty.gif", QByteArray()),
      file("text.gif", "this is no picture"),
      dir.filePath("missing.gif").toStdString(),
      "/nonexistent/x.gif",
      dir.path().toStdString(),  // a folder
      fifo,                      // a pipe nobody writes: nothing may wait on it
  };
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    // Loaded and playing before.
    ASSERT_EQ(set("W", "M", "file", text(path)), 0);
    ASSERT_EQ(int_of("play"), 1);
    EXPECT_EQ(set("W", "M", "file", text(name)), 0);
    EXPECT_EQ(text_of("file"), name);
    EXPECT_EQ(int_of("playing"), -1);
    EXPECT_EQ(int_of("movieref"), 0);
    EXPECT_EQ(int_of("position"), 0);
    EXPECT_EQ(int_of("play"), -1);
    EXPECT_EQ(int_of("playing"), -1);
    // The methods do nothing without a movie; no onStop came.
    for (const char* method : {"stop", "rewind", "preview", "poster"}) EXPECT_EQ(get("W", "M", method), 0);
    EXPECT_TRUE(stops().empty());
  }
  // A good file after a bad one loads.
  ASSERT_EQ(set("W", "M", "file", text(path)), 0);
  EXPECT_EQ(int_of("playing"), 0);
  EXPECT_NE(int_of("movieref"), 0);
  EXPECT_EQ(text_of("file"), path);
  // With no movie before, none after.
  ASSERT_EQ(make("W", "N", "Movie"), 0);
  EXPECT_EQ(set("W", "N", "file", text(bad[0])), 0);
  EXPECT_EQ(int_of("playing", "N"), -1);
  EXPECT_EQ(int_of("play", "N"), -1);
}

// A file whose later frames are cut off, or that is removed while its
// movie runs: the movie plays what it can, once, or round and round until
// stopped, with one onStop either way.
TEST_F(MovieTest, AFileThatFailsWhilePlayingStopsTheMovie) {
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  const QByteArray whole = gif(4, 16, 16, 2, false);
  const std::string cut = file("cut.gif", whole.left(whole.size() * 2 / 3));
  ASSERT_EQ(set("W", "M", "file", text(cut)), 0);
  for (int style : {0, 2}) {
    SCOPED_TRACE(style);
    ASSERT_EQ(set("W", "M", "style", int_scalar(style)), 0);
    EXPECT_EQ(int_of("play"), 1);
    // Endless play of a cut file may go round what it can read; stop ends it.
    if (style == 2) {
      QTest::qWait(200);
      ASSERT_EQ(get("W", "M", "stop"), 0);
    }
    WI_EXPECT_EVENTUALLY(int_of("playing") != 1);
    EXPECT_EQ(stops().size(), 1u);
  }
  const std::string gone = file("gone.gif", gif(3, 8, 8, 2, false));
  ASSERT_EQ(set("W", "M", "file", text(gone)), 0);
  ASSERT_EQ(set("W", "M", "style", int_scalar(2)), 0);
  EXPECT_EQ(int_of("play"), 1);
  ASSERT_TRUE(QFile::remove(QString::fromStdString(gone)));
  QTest::qWait(300);
  ASSERT_EQ(get("W", "M", "stop"), 0);
  EXPECT_NE(int_of("playing"), 1);
  EXPECT_LE(stops().size(), 1u);
}

TEST_F(MovieTest, AMovieDeletedWhilePlayingRaisesNothingMore) {
  ASSERT_EQ(set("W", "M", "onStop", text("s")), 0);
  ASSERT_EQ(set("W", "M", "file", text(file("a.gif", gif(3, 8, 8, 1, true)))), 0);
  ASSERT_EQ(set("W", "M", "style", int_scalar(0)), 0);
  EXPECT_EQ(int_of("play"), 1);
  ASSERT_EQ(get("W", "M", "delete"), 0);
  EXPECT_EQ(object("W", "M"), nullptr);
  QTest::qWait(150);
  EXPECT_TRUE(stops().empty());
}

}  // namespace
}  // namespace movie_test
}  // namespace zema::wi_test
