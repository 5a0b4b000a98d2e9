#include "wi/qwi_browser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QStringDecoder>
#include <QTextDocument>

#include <algorithm>
#include <new>

#include "components/display_text.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/task.h"
#include "host/values.h"
#include "net/http_client.h"
#include "wi/property_ids.h"
#include "wi/qwi_system.h"
#include "wi/value_forms.h"

namespace zema {

namespace {

constexpr int kReadTimeoutMs = 5000;
// The longest URL the program may load.
constexpr int kMaxUrl = 999;

bool is_document(int type) {
  return type == QTextDocument::UnknownResource || type == QTextDocument::HtmlResource ||
         type == QTextDocument::MarkdownResource;
}

BrowserSource::Kind kind_of_name(const QString& lower) {
  using K = BrowserSource::Kind;
  if (lower.contains(u".bmp")) return K::Bmp;
  if (lower.contains(u".gif")) return K::Gif;
  if (lower.contains(u".jpeg") || lower.contains(u".jpg")) return K::Jpeg;
  if (lower.contains(u".png")) return K::Png;
  return K::Text;
}

const char* format_of(BrowserSource::Kind kind) {
  switch (kind) {
    case BrowserSource::Kind::Bmp: return "bmp";
    case BrowserSource::Kind::Gif: return "gif";
    case BrowserSource::Kind::Jpeg: return "jpeg";
    case BrowserSource::Kind::Png: return "png";
    case BrowserSource::Kind::Text: break;
  }
  return "";
}

// The name of a URL as the resolver reads it: a local file as "file://"
// and its path, anything else as written (percent escapes decoded).
QString url_name_of(const QUrl& url) {
  if (url.isLocalFile()) return "file://" + url.toLocalFile();
  return url.toString();
}

// Scheme, host and port of an absolute URL: all before the first "/" after
// "://" (the whole URL when there is none).
QString origin_of(const QString& url) {
  const qsizetype scheme_end = url.indexOf(u"://");
  if (scheme_end < 0) return url;
  const qsizetype path = url.indexOf(u'/', scheme_end + 3);
  return path < 0 ? url : url.left(path);
}

// The file a local address names: a "file://" address (any case) its path.
QString local_path_of(const QString& address) {
  return address.startsWith(u"file://", Qt::CaseInsensitive) ? address.mid(7) : address;
}

// At most kMaxResourceBytes of the regular file `path`; false for anything
// else (a missing file, a directory, a device or pipe that could block or
// never end, a larger file).
bool read_local_file(const QString& path, QByteArray* data) {
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return false;
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::size_t>(st.st_size) > kMaxResourceBytes) {
    ::close(fd);
    return false;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  *data = file.read(qint64(kMaxResourceBytes));
  return true;
}

// Markup bytes as text: the encoding the page declares, else UTF-8.
QString decode_markup(const QByteArray& bytes) {
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(bytes);
}

// `markup` with the tables nested deeper than kMaxTableDepth taken out
// (their tags dropped, their cells left in the table around them): Qt lays
// nested tables out in time that doubles with each level, so that a page
// of a few hundred bytes could hold the GUI thread for hours.
constexpr int kMaxTableDepth = 6;
QString limit_table_nesting(const QString& markup) {
  QString out;
  out.reserve(markup.size());
  int depth = 0;
  qsizetype at = 0;
  while (at < markup.size()) {
    const qsizetype lt = markup.indexOf(u'<', at);
    if (lt < 0) break;
    const bool closing = markup.mid(lt + 1, 1) == u"/";
    const qsizetype name_at = lt + (closing ? 2 : 1);
    const bool table = markup.mid(name_at, 5).compare(u"table", Qt::CaseInsensitive) == 0 &&
                       (name_at + 5 >= markup.size() || !markup.at(name_at + 5).isLetterOrNumber());
    if (!table) {
      out += QStringView(markup).mid(at, lt + 1 - at);
      at = lt + 1;
      continue;
    }
    const bool deep = closing ? depth > kMaxTableDepth : ++depth > kMaxTableDepth;
    if (closing && depth > 0) --depth;
    const qsizetype gt = markup.indexOf(u'>', lt);
    const qsizetype end = gt < 0 ? markup.size() : gt + 1;
    out += QStringView(markup).mid(at, (deep ? lt : end) - at);
    at = end;
  }
  if (at < markup.size()) out += QStringView(markup).mid(at);
  return out;
}

// Text for the workspace: display-font characters with every CR LF pair
// folded to one line end, through fontin (a line feed becomes the internal
// CR).
std::string to_internal_text(const QString& text) {
  const std::string display = unicode_to_font_text(text);
  std::string out;
  out.reserve(display.size());
  for (std::size_t i = 0; i < display.size(); ++i) {
    if (display[i] == '\r' && i + 1 < display.size() && display[i + 1] == '\n') continue;
    out += static_cast<char>(fontin(static_cast<unsigned char>(display[i])));
  }
  return out;
}

}  // namespace

BrowserSource resolve_browser_name(const QString& name, const QString& current_url, bool current_remote,
                                   bool offline, bool from_page) {
  using Way = BrowserSource::Way;
  BrowserSource s;
  const QString lower = name.toLower();
  s.kind = kind_of_name(lower);
  if (offline) {
    // The name as it is, read locally (a "file://" name is read from its path).
    s.way = Way::Local;
    s.address = name;
  } else if (lower.startsWith(u"http://") || lower.startsWith(u"https://")) {
    s.way = Way::Network;
    s.address = name;
  } else if (lower.startsWith(u"file://")) {
    s.way = Way::Local;
    s.address = name.mid(7);
  } else if (name.startsWith(u'/')) {
    if (from_page && current_remote) {
      s.way = Way::Network;
      s.address = origin_of(current_url) + name;
    } else {
      s.way = Way::Local;
      s.address = name;
    }
  } else {
    // Up to and including the last "/"; without one (also before any
    // document) the current URL followed by "/".
    const qsizetype slash = current_url.lastIndexOf(u'/');
    QString base = slash < 0 ? current_url + u'/' : current_url.left(slash + 1);
    // Never above the origin of a remote base ("http://host/").
    const qsizetype floor = current_remote ? origin_of(base).size() + 1 : 0;
    QString rest = name;
    while (rest.startsWith(u"../")) {
      rest.remove(0, 3);
      if (base.size() > floor && base.endsWith(u'/')) {
        const qsizetype up = base.lastIndexOf(u'/', base.size() - 2);
        if (up >= 0 && up + 1 >= floor) base.truncate(up + 1);
      }
    }
    if (rest.startsWith(u"./")) rest.remove(0, 2);
    s.address = base + rest;
    s.way = current_remote ? Way::Network : Way::Local;
  }
  if (from_page && current_remote && s.way == Way::Local) s.way = Way::Refused;
  return s;
}

// ---- the control ----

MWebBrowser::MWebBrowser(QWidget* parent, APLTask* task)
    : QTextBrowser(parent), client_(std::make_unique<net::HttpClient>()) {
  client_->read_timeout_ms = kReadTimeoutMs;
  client_->follow_redirects = true;
  client_->allow_cookies = true;
  client_->body_limit = kMaxResourceBytes;
  // Read on the GUI thread: only the flags, never the task's own checks.
  client_->stop = [task] { return task && (task->QuitPending() || (task->attnEnabled && task->attnPending)); };
  setOpenExternalLinks(false);
}

MWebBrowser::~MWebBrowser() = default;

void MWebBrowser::RaiseError() {
  if (object) object->CheckUserEvent(wi_event::onError, 0, 0, 0, 0);
}

void MWebBrowser::LayOut() {
  // The whole layout: every image's size, so every image, is asked for.
  (void)document()->documentLayout()->documentSize();
}

QString MWebBrowser::PageText() const {
  QString text = toPlainText();
  text.remove(QChar::ObjectReplacementCharacter);
  return text;
}

void MWebBrowser::LoadURL(const QString& url) {
  program_name_ = url;
  program_load_ = true;
  ++trusted_;
  setSource(QUrl(url));
  --trusted_;
  program_load_ = false;
  if (object) object->CheckUserEvent(wi_event::onReady, 0, 0, 0, 0);
}

void MWebBrowser::Refresh() {
  reload();
  if (object) object->CheckUserEvent(wi_event::onReady, 0, 0, 0, 0);
}

void MWebBrowser::DiscardDocument() {
  ++discarding_;
  document()->clear();
  --discarding_;
}

void MWebBrowser::backward() {
  if (!isBackwardAvailable()) return;
  DiscardDocument();
  ++trusted_;
  QTextBrowser::backward();
  --trusted_;
  LayOut();
}

void MWebBrowser::forward() {
  if (!isForwardAvailable()) return;
  DiscardDocument();
  ++trusted_;
  QTextBrowser::forward();
  --trusted_;
  LayOut();
}

void MWebBrowser::home() {
  ++trusted_;
  QTextBrowser::home();
  --trusted_;
}

void MWebBrowser::reload() {
  ++trusted_;
  QTextBrowser::reload();
  --trusted_;
}

bool MWebBrowser::Fetch(const BrowserSource& source, QByteArray* data, QString* final_url) {
  using Way = BrowserSource::Way;
  if (source.way == Way::Local) return read_local_file(local_path_of(source.address), data);
  if (source.way != Way::Network) return false;
  const QByteArray encoded = QUrl(source.address, QUrl::TolerantMode).toEncoded();
  net::HttpClient::Reply r = client_->Request(net::HttpClient::Method::Get, encoded.toStdString());
  if (r.end != net::HttpClient::End::Done || r.code < 200 || r.code >= 400) {
    RaiseError();
    return false;
  }
  *data = QByteArray(r.body.data(), qsizetype(r.body.size()));
  if (final_url) *final_url = QString::fromStdString(client_->final_url());
  return true;
}

QVariant MWebBrowser::Supply(const BrowserSource& source, bool document, int type, QUrl* shown_as) {
  using Way = BrowserSource::Way;
  const QVariant nothing = QVariant(QByteArray());
  if (source.way == Way::Refused) {
    RaiseError();
    return nothing;
  }
  QByteArray data;
  QString final_url;
  const bool got = Fetch(source, &data, &final_url);
  // A name of an image kind is supplied as an image, also as a document,
  // and leaves the current URL as it is.
  if (document && source.kind == BrowserSource::Kind::Text) {
    image_bytes_ = 0;
    const bool remote = source.way == Way::Network;
    if (shown_as) {
      // Shown under its URL, or a local file under its absolute file URL,
      // against which the base resolves the document's own names.
      *shown_as = source.way == Way::Local
                      ? QUrl::fromLocalFile(QFileInfo(local_path_of(source.address)).absoluteFilePath())
                      : QUrl(got && !final_url.isEmpty() ? final_url : source.address, QUrl::TolerantMode);
    }
    // A document read locally becomes the current URL whether or not it
    // could be read; one fetched over the network only when it came.
    if (!remote && source.way == Way::Local) {
      current_url_ = source.address;
      current_remote_ = false;
    }
    if (!got) {
      markup_.clear();
      return QVariant(QString());
    }
    current_url_ = remote && !final_url.isEmpty() ? final_url : source.address;
    current_remote_ = remote;
    markup_ = decode_markup(data);
    return QVariant(limit_table_nesting(markup_));
  }
  if (!got) return nothing;
  if (type != QTextDocument::ImageResource && source.kind == BrowserSource::Kind::Text)
    return QVariant(decode_markup(data));
  // An image: its size checked before it is decoded, and the document's
  // images bounded together.
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format_of(source.kind));
  const QSize size = reader.size();
  if (size.isValid() && qint64(size.width()) * size.height() > kMaxImagePixels) return nothing;
  QImage image;
  if (!reader.read(&image)) {
    // Named as one kind but of another: read by its content.
    buffer.seek(0);
    QImageReader any(&buffer);
    const QSize s2 = any.size();
    if (!s2.isValid() || qint64(s2.width()) * s2.height() > kMaxImagePixels || !any.read(&image)) return nothing;
  }
  if (qint64(image.width()) * image.height() > kMaxImagePixels) return nothing;
  if (image_bytes_ + image.sizeInBytes() > kMaxPageImageBytes) return nothing;
  image_bytes_ += image.sizeInBytes();
  return QVariant(QPixmap::fromImage(std::move(image)));
}

QVariant MWebBrowser::loadResource(int type, const QUrl& name) {
  try {
    if (discarding_) return QVariant(QByteArray());
    if (is_document(type) && has_pending_) {
      has_pending_ = false;
      return pending_;
    }
    const bool document = is_document(type);
    const BrowserSource source =
        resolve_browser_name(url_name_of(name), current_url_, current_remote_, offline_, !(document && trusted_));
    return Supply(source, document, type, nullptr);
  } catch (const std::bad_alloc&) {
    return QVariant(QByteArray());
  }
}

void MWebBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
  // Another place in the document shown: nothing is loaded.
  const QUrl here = source().adjusted(QUrl::RemoveFragment);
  if (!program_load_ && !here.isEmpty() && name.adjusted(QUrl::RemoveFragment) == here) {
    QTextBrowser::doSetSource(name, type);
    return;
  }
  const bool program = program_load_ || trusted_ > 0;
  const QString text = program_load_ ? program_name_ : url_name_of(name);
  const BrowserSource source = resolve_browser_name(text, current_url_, current_remote_, offline_, !program);
  if (source.way == BrowserSource::Way::Refused) {
    RaiseError();
    return;
  }
  QUrl shown;
  try {
    pending_ = Supply(source, true, type, &shown);
  } catch (const std::bad_alloc&) {
    pending_ = QVariant(QString());
  }
  if (shown.isEmpty()) shown = name;
  if (name.hasFragment()) shown.setFragment(name.fragment());
  DiscardDocument();
  has_pending_ = true;
  QTextBrowser::doSetSource(shown, type);
  if (has_pending_) {
    // The base kept the document it shows (the same address): the one
    // just supplied replaces it, so that what is shown is what was read.
    has_pending_ = false;
    setHtml(pending_.toString());
    if (shown.hasFragment()) scrollToAnchor(shown.fragment());
  }
  pending_ = QVariant();
  LayOut();
}

// ---- the object ----

QwiBrowser::QwiBrowser(APLTask* task, std::string_view name, QwiObj* parent) : QwiVisctrl(task, name, parent) {
  class_id_ = qwi_class::Browser;
  auto* b = new MWebBrowser(HolderFor(parent), task);
  b->object = this;
  ShowBuilt(b);
  SetControl(b);
  WatchControl();
  WatchPart(b->viewport());  // where the page takes the mouse
}

MWebBrowser* QwiBrowser::browser() const { return dynamic_cast<MWebBrowser*>(control_); }

void QwiBrowser::ValidAtThisLevel(QwiValidFlags& flags) {
  for (int id : {wi_id::status, wi_id::text, wi_id::contents, wi_id::caption, wi_id::url, wi_id::offline, wi_id::load,
                 wi_id::forward, wi_id::back, wi_id::copy, wi_id::print, wi_id::stop, wi_id::refresh})
    flags.properties[std::size_t(id)] = 1;
  for (int ev : {wi_event::onError, wi_event::onReady}) flags.events[std::size_t(ev)] = 1;
}

void QwiBrowser::ValidForClass(QwiValidFlags& flags) {
  QwiVisctrl::ValidForClass(flags);
  ValidAtThisLevel(flags);
}

int QwiBrowser::GetNamedProperty(int id, void* result, int size, std::string_view) {
  MWebBrowser* b = browser();
  if (!b) return QwiVisctrl::GetProperty(id, result, size);
  try {
    switch (id) {
      case wi_id::text:
      case wi_id::contents:
      case wi_id::url: {
        const std::string text = to_internal_text(id == wi_id::text       ? b->PageText()
                                                  : id == wi_id::contents ? b->PageHTML()
                                                                          : b->CurrentURL());
        const int rc = qwi_return_text(result, size, text);
        if (rc == kWsFull && task_)
          task_->neededSize = static_cast<std::uint32_t>(std::min<std::size_t>(text.size() + 32, 0xFFFFFFF0u));
        return rc;
      }
      case wi_id::caption: {
        const std::string title = unicode_to_font_text(b->documentTitle());
        return return_translated_text(result, title.c_str(), size);
      }
      case wi_id::status: {
        const bool v[3] = {b->IsBusy(), b->isBackwardAvailable(), b->isForwardAvailable()};
        return qwi_return_booleans(result, size, v, 3);
      }
      case wi_id::offline: return return_boolean_scalar(result, b->GetOffline() ? 1 : 0);
      case wi_id::copy: b->copy(); return return_empty_matrix(result);
      case wi_id::stop: b->Stop(); return return_empty_matrix(result);
      case wi_id::refresh: b->Refresh(); return return_empty_matrix(result);
      case wi_id::forward: b->forward(); return return_empty_matrix(result);
      case wi_id::back: b->backward(); return return_empty_matrix(result);
      case wi_id::print: return kNonceError;
      default: return QwiVisctrl::GetProperty(id, result, size);
    }
  } catch (const std::bad_alloc&) {
    return kFileIoError;
  }
}

int QwiBrowser::SetNamedProperty(int id, const void* value, std::string_view) {
  MWebBrowser* b = browser();
  if (!b) return QwiVisctrl::SetProperty(id, value);
  switch (id) {
    case wi_id::offline: {
      std::int32_t f;
      if (!value || get_one_boolean(value, &f)) return kDomainError;
      b->SetOffline(f != 0);
      return 0;
    }
    case wi_id::load: {
      if (!value) return kDomainError;
      char url[kMaxUrl + 1];
      if (const int rc = get_translated_text(value, url, kMaxUrl)) return rc;
      try {
        b->LoadURL(font_text_to_unicode(url));
      } catch (const std::bad_alloc&) {
        return kFileIoError;
      }
      return 0;
    }
    default: return QwiVisctrl::SetProperty(id, value);
  }
}

}  // namespace zema
