// A folder for trying a file dialog on, which tells whether the dialog
// opened any file in it and whether the GUI thread stood still meanwhile.
// A dialog that learns a file's type from its contents opens it on the GUI
// thread, and some files never answer (a /proc file such as kmsg, a pipe
// whose writer is silent): the window never comes back.
//
// The folder holds a folder "inner" with a text without an extension
// ("notes"), a comma-separated file ("sheet.csv") and a pipe ("pipe") whose
// writer waits to be read and then says nothing for 8 s, so that a dialog
// that reads it stands still that long (and comes back). Opening is seen
// through inotify on both folders; standing still by a 20 ms timer of the
// GUI thread, counted only when it nears the pipe's 8 s (a busy machine
// holds the thread up for seconds at a time, a read of the pipe longer).
#pragma once

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zema::testing_support {

class WatchedFolder {
 public:
  WatchedFolder() {
    inner_ = dir_.filePath(QStringLiteral("inner"));
    ::mkdir(inner_.toLocal8Bit().constData(), 0700);
    std::ofstream(Entry("notes")) << "a few words\n";
    std::ofstream(Entry("sheet.csv")) << "1,2,3\n";
    ::mkfifo(Entry("pipe").c_str(), 0600);
    writer_ = std::thread([this, pipe = Entry("pipe")] {
      const int fd = ::open(pipe.c_str(), O_WRONLY);  // returns once a reader opens it
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
      while (fd >= 0 && !stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (fd >= 0) ::close(fd);
    });
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const QString& d : {dir_.path(), inner_})
      ::inotify_add_watch(notify_, d.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
  }
  ~WatchedFolder() {
    if (notify_ >= 0) ::close(notify_);
    stop_ = true;
    // A writer still waiting for a reader is let go.
    const int fd = ::open(Entry("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (fd >= 0) ::close(fd);
  }
  WatchedFolder(const WatchedFolder&) = delete;
  WatchedFolder& operator=(const WatchedFolder&) = delete;

  QString path() const { return dir_.path(); }
  std::string Entry(const char* name) const { return (inner_ + QLatin1Char('/') + QLatin1String(name)).toStdString(); }

  // Tries the shown dialog `d` as a person looking for a file would: its
  // name field has the inner folder's path typed into it, then the path of
  // each entry, each letter a key of its own, and each time the dialog's
  // list and completion catch up. Answers what went wrong, empty when
  // nothing: the files the dialog opened, the longest stand of the GUI
  // thread when it passed 3 s.
  std::string TryDialog(QFileDialog* d) {
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* model = d->findChild<QFileSystemModel*>();
    if (!edit || !model) return "no name field or no file list";
    QElapsedTimer since;
    since.start();
    qint64 longest = 0;
    QTimer beat;
    beat.setInterval(20);
    QObject::connect(&beat, &QTimer::timeout, [&] {
      longest = std::max(longest, since.restart());
    });
    beat.start();
    const auto caught_up = [&](const std::string& entry) {
      const QModelIndex at = model->index(QString::fromStdString(entry));
      return at.isValid() && !model->type(at).isEmpty();
    };
    const auto wait_for = [&](auto ok) {
      for (int i = 0; i < 400 && !ok(); ++i) QTest::qWait(25);
    };
    edit->setFocus();
    QTest::keyClicks(edit, inner_ + QLatin1Char('/'));
    wait_for([&] { return caught_up(Entry("notes")) && caught_up(Entry("sheet.csv")) && caught_up(Entry("pipe")); });
    for (const char* name : {"notes", "sheet.csv", "pipe"}) {
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(edit, QString::fromStdString(Entry(name)));
      wait_for([&] { return caught_up(Entry(name)); });
    }
    if (QCompleter* c = edit->completer(); c && c->popup()) c->popup()->hide();
    beat.stop();
    longest = std::max(longest, since.elapsed());
    std::string wrong;
    if (longest > 7500) wrong += "the GUI thread stood still for " + std::to_string(longest) + " ms; ";
    for (const std::string& f : Opened()) wrong += "opened " + f + "; ";
    return wrong;
  }

 private:
  // The files (not folders) opened or read in the folders since the last call.
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(notify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && !(e->mask & IN_ISDIR)) {
          const std::string name = e->name;
          bool seen = false;
          for (const std::string& o : out) seen = seen || o == name;
          if (!seen) out.push_back(name);
        }
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return out;
  }

  QTemporaryDir dir_;
  QString inner_;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  int notify_ = -1;
};

}  // namespace zema::testing_support
