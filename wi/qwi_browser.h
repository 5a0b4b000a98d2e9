// The ⎕WI Browser (class 53): a simple HTML viewer in a window. It shows
// the document a URL names, follows links with a history (back and
// forward), and supplies the documents, images and style sheets it shows
// itself: "http://" and "https://" addresses fetched over the network
// (net/http_client.h), local files read here. GUI thread only, fetches
// included: a load blocks the GUI thread while a request runs, each read
// bounded by a 5000 ms timeout.
//
// A page fetched over the network never reads the disk: its links and
// images that name "file://" addresses or local paths are refused (nothing
// is shown, onError is raised), and a name beginning "/" on it resolves
// against the page's origin. What the program itself loads, and the pages
// of the history, are its own choice and are read wherever they are.
//
// The control is MWebBrowser, a QTextBrowser whose resource loading is
// ours. Documents and images are bounded (kMaxResourceBytes each, images
// kMaxImagePixels each and kMaxPageImageBytes a document), so that no
// page can make the program allocate without bound.
#pragma once

#include <QString>
#include <QTextBrowser>

#include <cstddef>
#include <memory>
#include <string>

#include "wi/qwi_visctrl.h"

namespace zema {

namespace net {
class HttpClient;
}

class QwiBrowser;

// The largest document, image or style sheet taken, in bytes.
constexpr std::size_t kMaxResourceBytes = std::size_t(8) << 20;
// The most pixels an image may have, and the most bytes the decoded images
// of one document may take together; beyond either an image is not shown.
constexpr qint64 kMaxImagePixels = qint64(4096) * 4096;
constexpr qint64 kMaxPageImageBytes = qint64(96) << 20;

// Where the data of a name comes from, and what it is.
struct BrowserSource {
  // From the name, lower-cased: ".bmp" anywhere, else ".gif", else ".jpeg"
  // or ".jpg", else ".png"; otherwise text.
  enum class Kind { Text, Bmp, Gif, Jpeg, Png };
  // Network: fetched from `address`, a URL. Local: read from the file
  // `address` (a "file://" address from its path). Refused: a page fetched
  // over the network asked for a local file. None: nothing to read.
  enum class Way { Network, Local, Refused, None };
  Kind kind = Kind::Text;
  Way way = Way::None;
  QString address;
};

// Resolves `name` against the address of the document shown
// (`current_url`, fetched over the network when `current_remote`): while
// `offline` the name as it is, read locally (a "file://" one from its path);
// else "http://" and "https://" names are network addresses; "file://"
// names are local files (without those 7 characters); names beginning "/"
// are local files, or, when `from_page` (a link or image of the document
// shown) and the document is remote, addresses at its origin (scheme,
// host and port); any other name is relative: the base is `current_url`
// up to and including its last "/" (`current_url` and "/" when it has
// none, so "/" before any document), each leading "../" takes the base up
// one level, one leading "./" is dropped, and the address is the base and
// the rest, remote when the document is. Then a local file asked for by a
// remote document (`from_page`) is Refused. Pure.
BrowserSource resolve_browser_name(const QString& name, const QString& current_url, bool current_remote,
                                   bool offline, bool from_page);

// The browser control: a QTextBrowser that supplies its documents and
// images through resolve_browser_name, raising onReady and onError on its
// object. History, selection and layout are QTextBrowser's.
class MWebBrowser : public QTextBrowser {
 public:
  // In `parent`, with its own HTTP client: redirects followed, cookies
  // kept, a 5000 ms read timeout, stopped by the task's quit or attention.
  MWebBrowser(QWidget* parent, APLTask* task);
  ~MWebBrowser() override;

  // The object events are raised on (set by the object's constructor;
  // null: none).
  QwiBrowser* object = nullptr;

  // Shows the document `url` names (Unicode text, resolved as the
  // program's own name), its images fetched at once, then raises onReady.
  void LoadURL(const QString& url);
  // Loads the document shown again from its source, then raises onReady.
  void Refresh();
  // Nothing runs in the background: Stop does nothing, and the browser is
  // never busy.
  void Stop() {}
  bool IsBusy() const { return false; }
  void SetOffline(bool flag) { offline_ = flag; }
  bool GetOffline() const { return offline_; }

  // The document's visible text, its lines ended by line feeds (images,
  // which have none, left out).
  QString PageText() const;
  // The markup of the document shown, as it was supplied (empty: none).
  const QString& PageHTML() const { return markup_; }
  // The address of the last document supplied: the final URL of a fetch
  // (after redirects), or the local file's name. Empty at first.
  const QString& CurrentURL() const { return current_url_; }
  bool CurrentRemote() const { return current_remote_; }

  // History steps; loads through them are the program's (or the person's)
  // own and read local pages shown before. Home and reload likewise.
  void backward() override;
  void forward() override;
  void home() override;
  void reload() override;

 protected:
  // Every document, image and style sheet the browser shows comes here: a
  // document being set by doSetSource is handed over as prepared; any other
  // (a history step's document, an image, a style sheet) is resolved and
  // supplied. Never answers a null value, so that nothing behind it reads
  // a local file of its own accord.
  QVariant loadResource(int type, const QUrl& name) override;
  // A document named by the program, a link or a reload: resolved,
  // refused (onError, the page and history unchanged), or fetched and
  // shown, its images fetched before it returns.
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

 private:
  // The data of a document (`document`) or a resource of kind `source`:
  // a document's decoded markup (QString), an image (QPixmap) or a style
  // sheet's text; an empty byte array when there is nothing. A failed
  // network fetch raises onError. A text document's address becomes the
  // current URL: read locally, whether or not it could be read; fetched,
  // the final one, once it came. `*shown_as` is the URL it is shown under,
  // and its image budget starts again. A name of an image kind is supplied
  // as an image, a document's too, and leaves the current URL alone.
  QVariant Supply(const BrowserSource& source, bool document, int type, QUrl* shown_as);
  // The bytes of `source` (at most kMaxResourceBytes), or false. A network
  // failure (no answer, an error status, too large) raises onError.
  bool Fetch(const BrowserSource& source, QByteArray* data, QString* final_url);
  void RaiseError();
  // Empties the document shown before another takes its place. Qt lays
  // the old one out again as it goes, asking for its images anew under the
  // new document's address; while it is emptied here nothing is fetched.
  void DiscardDocument();
  // Lays the document out now, so that its images are fetched before a
  // load or a refresh returns.
  void LayOut();

  std::unique_ptr<net::HttpClient> client_;
  bool offline_ = false;
  QString current_url_;
  bool current_remote_ = false;
  QString markup_;
  qint64 image_bytes_ = 0;  // decoded image bytes of the document shown
  // The name the program asked for, while LoadURL runs.
  QString program_name_;
  bool program_load_ = false;
  int discarding_ = 0;  // DiscardDocument under way
  int trusted_ = 0;  // history steps, reloads and program loads under way
  bool has_pending_ = false;  // a document prepared for the base's doSetSource
  QVariant pending_;
};

class QwiBrowser : public QwiVisctrl {
 public:
  // The browser in the parent's holder, linked back to this object.
  QwiBrowser(APLTask* task, std::string_view name, QwiObj* parent);

  // Reads, by id (others: QwiVisctrl): text (0), contents (121) and url
  // (256), character vectors in internal characters with CR line ends
  // (kWsFull when they do not fit `size`); caption (8), the document's title;
  // status (169), 0, can go back, can go forward; offline (257). Methods:
  // copy (268) the selection to the clipboard, stop (281) nothing,
  // refresh (328), forward (352), back (353), each an empty matrix;
  // print (285) 24.
  int GetNamedProperty(int id, void* result, int size, std::string_view masked_name) override;
  // Writes, by id (others: QwiVisctrl): offline (257), one 0 or 1 (else
  // 12); load (327), a URL of at most 999 characters (get_translated_text's
  // codes), loaded at once.
  int SetNamedProperty(int id, const void* value, std::string_view masked_name) override;
  void ValidForClass(QwiValidFlags& flags) override;
  static void ValidAtThisLevel(QwiValidFlags& flags);

  MWebBrowser* browser() const;
};

}  // namespace zema
