#include "platform/array_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/array_image.h"
#include "host/charset.h"
#include "host/result_codes.h"
#include "host/utilities.h"
#include "host/workspace_queries.h"

namespace zema {

namespace {


std::uint32_t word(const std::uint8_t* at) {
  std::uint32_t w;
  std::memcpy(&w, at, 4);
  return w;
}

// Host (font) text to Unicode: tabs and line ends as they are, every other
// byte through its internal code.
QString host_to_unicode(const std::string& host) {
  QString text;
  text.reserve(static_cast<qsizetype>(host.size()));
  for (const char b : host) {
    if (b == '\n' || b == '\r' || b == '\t')
      text.append(QChar(b));
    else
      text.append(QChar(convert_to_unicode(fontin(static_cast<unsigned char>(b)))));
  }
  return text;
}

std::string unicode_to_host(const QString& text) {
  std::string host;
  host.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '\n' || u == '\r' || u == '\t')
      host.push_back(static_cast<char>(u));
    else
      host.push_back(static_cast<char>(fontout(convert_from_unicode(u))));
  }
  return host;
}

struct TextSink {
  std::string text;
  bool out_of_memory = false;
};
int append_to_text(void* context, const char* data, std::size_t length, char*) {
  auto* sink = static_cast<TextSink*>(context);
  try {
    sink->text.append(data, length);
    return 0;
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    return kFileIoError;
  }
}

// The C locale for strtod_l, made once.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

int out_of_memory(char* message) {
  report_error("Could not allocate memory for clipboard copy", message);
  return kFileIoError;
}

// `*visits_left`: records still to be looked at. Items of a sound array lie
// apart, each at least 12 bytes, so the whole object holds at most one
// record per 12 bytes; more visits mean items shared over and over, whose
// check could take for ever.
bool well_formed(const std::uint8_t* a, std::uint64_t length, int depth, std::uint64_t* visits_left) {
  if (*visits_left == 0) return false;
  --*visits_left;
  // A record is whole words, as objects in the workspace are.
  if (depth > 100 || length < 12 || word(a) != 0 || word(a + 4) > length || word(a + 4) < 12 || (word(a + 4) & 3))
    return false;
  length = word(a + 4);
  const std::uint16_t r4 = ArrayImage(a).rank_word();
  if (r4 % 4 != 0 || r4 / 4 > 63) return false;
  const int rank = r4 / 4;
  const std::uint64_t head = array_data_offset(static_cast<std::size_t>(rank));
  if (head > length) return false;
  std::uint64_t count = 1;
  for (int i = 0; i < rank; ++i) {
    // No more items than the bytes could hold (8 a byte, as booleans).
    const std::uint32_t n = ArrayImage(a).length(i);
    if (n != 0 && count > length * 8 / n) return false;
    count *= n;
  }
  switch (ArrayImage(a).type()) {
    case kExportBoolean: return head + (count + 31) / 32 * 4 <= length;
    case kExportInteger: return head + 4 * count <= length;
    case kExportFloat: return head + 8 * count <= length;
    case kExportChar: return head + count <= length;
    case kExportNested: {
      const std::uint64_t first = head + 4 * count;
      if (first > length) return false;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t off = word(a + head + 4 * i);
        if (off < first || off >= length || (off & 3) || !well_formed(a + off, length - off, depth + 1, visits_left)) return false;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

bool is_array_object(const std::uint8_t* data, std::size_t length) {
  std::uint64_t visits_left = length / 12 + 1;
  return length >= 12 && word(data + 4) == length && well_formed(data, length, 0, &visits_left);
}

namespace {

// The tab-separated text of `array` into `sink`: 0 or the writer's code.
// Any thread (no Qt).
int tab_separated_text(const std::uint8_t* array, const ElementFormatter* formatter, TextSink* sink, char* message) {
  ExportOutput out(append_to_text, sink, message);
  int rc = convert_export(array, conv::kTsv, out, formatter, message);
  const int finished = out.finish();
  if (rc == 0) rc = finished;
  return rc;
}

// The array whole and, when `text` is given, its text, as the clipboard's
// one entry. The copy is nobody's (owner word 0), as a paste takes it: a
// workspace value's owner word means nothing outside its workspace. GUI
// thread.
void put_on_clipboard(const std::uint8_t* array, const std::string* text) {
  auto* mime = new QMimeData;
  QByteArray whole(reinterpret_cast<const char*>(array), static_cast<qsizetype>(word(array + 4)));
  std::memset(whole.data(), 0, 4);
  mime->setData(QString::fromLatin1(kArrayMimeType), whole);
  if (text) mime->setText(host_to_unicode(*text));
  QGuiApplication::clipboard()->setMimeData(mime);
}

}  // namespace

int write_array_to_clipboard(const std::uint8_t* array, const ElementFormatter* formatter, char* message) {
  if (!array) {
    QGuiApplication::clipboard()->clear();
    return 0;
  }
  try {
    TextSink sink;
    const int rc = tab_separated_text(array, formatter, &sink, message);
    if (sink.out_of_memory) return out_of_memory(message);
    put_on_clipboard(array, rc == 0 ? &sink.text : nullptr);
    return rc;
  } catch (const std::bad_alloc&) {
    return out_of_memory(message);
  }
}

int write_array_to_clipboard(const std::uint8_t* array, WorkspaceQueries& task, char* message) {
  if (!array) return write_array_to_clipboard(nullptr, nullptr, message);
  try {
    // The text is made where the task lays its items out (for a local task
    // its own thread); only the clipboard is set here.
    TextSink sink;
    const int rc = task.WithElementFormatter(
        [&](const ElementFormatter* formatter) { return tab_separated_text(array, formatter, &sink, message); });
    if (sink.out_of_memory) return out_of_memory(message);
    put_on_clipboard(array, rc == 0 ? &sink.text : nullptr);
    return rc;
  } catch (const std::bad_alloc&) {
    return out_of_memory(message);
  }
}

int write_array_to_clipboard(const std::function<const std::uint8_t*()>& find, WorkspaceQueries& task,
                             char* message) {
  try {
    TextSink sink;
    std::vector<std::uint8_t> copy;
    const int rc = task.WithElementFormatter([&](const ElementFormatter* formatter) {
      const std::uint8_t* array = find();
      if (!array) return 0;
      copy.assign(array, array + word(array + 4));
      return tab_separated_text(copy.data(), formatter, &sink, message);
    });
    if (sink.out_of_memory) return out_of_memory(message);
    if (copy.empty()) return rc;
    put_on_clipboard(copy.data(), rc == 0 ? &sink.text : nullptr);
    return rc;
  } catch (const std::bad_alloc&) {
    return out_of_memory(message);
  }
}

int get_array_from_clipboard(std::vector<std::uint8_t>* out, char* message) {
  try {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return kValueError;
    const QString type = QString::fromLatin1(kArrayMimeType);
    if (mime->hasFormat(type)) {
      const QByteArray data = mime->data(type);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
      if (is_array_object(bytes, static_cast<std::size_t>(data.size()))) {
        out->assign(bytes, bytes + data.size());
        return 0;
      }
    }
    const QString text = mime->text();
    if (text.isEmpty()) return kValueError;
    const std::string host = unicode_to_host(text);
    // The reader measures first and says how much room it needs.
    std::size_t room = 1024 + 32 * host.size();
    for (int attempt = 0;; ++attempt) {
      out->assign(room, 0);
      std::size_t used = 0;
      const int rc = convert_import(host.data(), host.size(), conv::kTsv, ImportArea{out->data(), room}, &used, message);
      if (rc == kWsFull && attempt < 4) {
        room = used > room ? used : room * 4;
        continue;
      }
      if (rc != 0) {
        out->clear();
        return rc;
      }
      out->resize(used);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    return out_of_memory(message);
  }
}

bool clipboard_has_array() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return false;
  if (mime->hasFormat(QString::fromLatin1(kArrayMimeType))) return true;
  if (!mime->hasText()) return false;
  const QByteArray text = mime->text().toUtf8();
  const char* p = text.constData();
  const char* end = p + text.size();
  char separator = 0;
  int numbers = 0;
  while (p < end) {
    const char c = *p;
    if (c == ' ' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '\t' || c == ',') {
      if (!separator) separator = c;
      if (c != separator) return false;
      ++p;
    } else {
      // A number as the C library reads it (hexadecimal forms, a sign, an
      // infinity), in the C locale whatever locale the application set.
      // The text ends with a zero byte.
      char* stop = nullptr;
      strtod_l(p, &stop, c_locale());
      if (stop == p) return false;
      p = stop;
      ++numbers;
    }
  }
  return numbers > 0;
}

}  // namespace zema
