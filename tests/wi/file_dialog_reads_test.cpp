// The file dialogs of the ⎕WI objects (OpenFile, SaveFile and ChooseDir
// shown, and the dialogs a Picture, a Movie, a RichEdit, an Image and a
// Chart open for an empty file name) tried on a folder that tells whether a
// dialog opened a file and whether the GUI thread stood still: paths typed
// into the name field, completed and listed, open no file and never stop
// the window (tests/windows/file_dialog_reads.h). And a name chosen in each
// that holds a letter outside ASCII names the file it shows.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "test_gif.h"
#include "tests/windows/file_dialog_reads.h"
#include "windows/shell_window.h"
#include "wi_fixture.h"

namespace zema::wi_test {
namespace file_dialog_reads_test {
namespace {

class FileDialogReads : public ClassesTest {};

TEST_F(FileDialogReads, TypedPathsOpenNoFileAndNeverStopTheWindow) {
  testing_support::WatchedFolder folder;
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
  ASSERT_EQ(make("W", "P", "Picture", {text("where"), ints({10, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "M", "Movie", {text("where"), ints({60, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "r", "RichEdit", {text("where"), ints({110, 10, 80, 260})}), 0);
  ASSERT_EQ(get("W", "", "show"), 0);
  ASSERT_EQ(make("I", "", "Image"), 0);
  for (const char* cls : {"OpenFile", "SaveFile", "ChooseDir"}) ASSERT_EQ(make(cls, "", cls), 0);
  struct Case {
    const char* what;
    std::function<int()> open;
  } cases[] = {
      {"OpenFile", [&] { return get("OpenFile", "", "show"); }},
      {"SaveFile", [&] { return get("SaveFile", "", "show"); }},
      {"ChooseDir", [&] { return get("ChooseDir", "", "show"); }},
      {"Picture file", [&] { return set("W", "P", "file", text("")); }},
      {"Movie file", [&] { return set("W", "M", "file", text("")); }},
      {"RichEdit load", [&] { return set("W", "r", "load", text("")); }},
      {"RichEdit save", [&] { return set("W", "r", "save", text("")); }},
      {"Image load", [&] { return set("I", "", "load", text("")); }},
      {"Image save", [&] { return set("I", "", "save", text("")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int shown = 0;
    std::string wrong;
    set_run_modal_hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      ++shown;
      wrong = folder.TryDialog(f);
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(c.open(), 0);
    set_run_modal_hook(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(wrong, "");
  }
}

// A name chosen in a dialog with "é" in it (two bytes in UTF-8 on disk)
// reaches the object as the file system's bytes for it, one character
// each: the file is read or written, and a dialog object's name is those
// bytes.
TEST_F(FileDialogReads, ANameChosenIsTheFileSystemsBytesForIt) {
  QTemporaryDir dir;
  const QString base = dir.filePath(QString::fromUtf8("lat\xC3\xA9"));
  const auto bytes = [](const QString& name) { return name.toUtf8().toStdString(); };
  QFile movie(base + ".gif"), words(base + ".txt");
  ASSERT_TRUE(movie.open(QIODevice::WriteOnly) && words.open(QIODevice::WriteOnly));
  movie.write(animated_gif(2, 4, 4, 5, false));
  words.write("hello");
  movie.close();
  words.close();
  QImage picture(3, 2, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(base + ".png"));
  ASSERT_TRUE(QDir().mkdir(base));
  ASSERT_EQ(make("W", "", "Window", {text("scale"), int_scalar(5), text("where"), ints({50, 50, 200, 300})}), 0);
  ASSERT_EQ(make("W", "P", "Picture", {text("scale"), int_scalar(5), text("where"), ints({10, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "M", "Movie", {text("where"), ints({60, 10, 40, 40})}), 0);
  ASSERT_EQ(make("W", "r", "RichEdit", {text("where"), ints({110, 10, 80, 260})}), 0);
  ASSERT_EQ(make("W", "C", "Chart", {text("where"), ints({10, 60, 100, 100})}), 0);
  ASSERT_EQ(make("I", "", "Image", {text("scale"), int_scalar(5)}), 0);
  for (const char* cls : {"OpenFile", "SaveFile", "ChooseDir"}) ASSERT_EQ(make(cls, "", cls), 0);
  const auto text_of = [&](const std::string& top, const std::string& path, const char* property) {
    EXPECT_EQ(get(top, path, property), 0);
    return reply().text();
  };
  const auto floats_of = [&](const std::string& top, const std::string& path, const char* property) {
    EXPECT_EQ(get(top, path, property), 0);
    return reply().floats();
  };
  const auto holds = [](const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) && f.size() > 0;
  };
  struct Case {
    const char* what;
    QString chosen;
    std::function<int()> open;
    std::function<void()> check;
  } cases[] = {
      {"OpenFile", base + ".txt", [&] { return get("OpenFile", "", "show") == 0 && reply().ints() == std::vector{1} ? 0 : 1; },
       [&] { EXPECT_EQ(text_of("OpenFile", "", "file"), bytes(base + ".txt")); }},
      {"SaveFile", base + "-saved.txt", [&] { return get("SaveFile", "", "show") == 0 && reply().ints() == std::vector{1} ? 0 : 1; },
       [&] { EXPECT_EQ(text_of("SaveFile", "", "file"), bytes(base + "-saved.txt")); }},
      {"ChooseDir", base, [&] { return get("ChooseDir", "", "show") == 0 && reply().ints() == std::vector{1} ? 0 : 1; },
       [&] { EXPECT_EQ(text_of("ChooseDir", "", "directory"), bytes(base)); }},
      {"Picture file", base + ".png", [&] { return set("W", "P", "file", text("")); },
       [&] {
         EXPECT_EQ(text_of("W", "P", "file"), bytes(base + ".png"));
         EXPECT_EQ(floats_of("W", "P", "bitmapsize"), (std::vector<double>{2, 3}));
       }},
      {"Movie file", base + ".gif", [&] { return set("W", "M", "file", text("")); },
       [&] {
         EXPECT_EQ(text_of("W", "M", "file"), bytes(base + ".gif"));
         EXPECT_EQ(get("W", "M", "playing"), 0);
         EXPECT_EQ(reply().ints(), std::vector{0});
       }},
      {"RichEdit load", base + ".txt", [&] { return set("W", "r", "load", text("")); },
       [&] { EXPECT_EQ(text_of("W", "r", "text"), "hello"); }},
      {"RichEdit save", base + "-r.txt", [&] { return set("W", "r", "save", text("")); },
       [&] { EXPECT_TRUE(holds(base + "-r.txt")); }},
      {"Image load", base + ".png", [&] { return set("I", "", "load", text("")); },
       [&] { EXPECT_EQ(floats_of("I", "", "imagesize"), (std::vector<double>{2, 3})); }},
      {"Image save", base + "-i.png", [&] { return set("I", "", "save", text("")); },
       [&] { EXPECT_TRUE(holds(base + "-i.png")); }},
      {"Chart save", base + "-c.bmp", [&] { return set("W", "C", "save", text("")); },
       [&] { EXPECT_TRUE(holds(base + "-c.bmp")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int shown = 0;
    set_run_modal_hook([&](QDialog* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      if (!f) return int(QDialog::Rejected);
      ++shown;
      if (f->fileMode() == QFileDialog::Directory) f->setDirectory(c.chosen);
      else f->selectFile(c.chosen);
      return int(QDialog::Accepted);
    });
    EXPECT_EQ(c.open(), 0);
    set_run_modal_hook(nullptr);
    EXPECT_EQ(shown, 1);
    c.check();
  }
  // The folder chosen is where the folder dialog starts next.
  QString start;
  set_run_modal_hook([&](QDialog* d) {
    if (auto* f = qobject_cast<QFileDialog*>(d)) start = f->directory().absolutePath();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(get("ChooseDir", "", "show"), 0);
  set_run_modal_hook(nullptr);
  EXPECT_EQ(start.toStdString(), base.toStdString());
}

}  // namespace
}  // namespace file_dialog_reads_test
}  // namespace zema::wi_test
