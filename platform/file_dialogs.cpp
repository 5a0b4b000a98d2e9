#include "platform/file_dialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace zema {

namespace {

// Icons and type names from a file's kind and name, never from its
// contents. Stateless: its dialogs' file-information threads call it too.
class NameOnlyIconProvider : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return QFileIconProvider::icon(Drive);
    return QFileIconProvider::icon(info.isDir() ? Folder : File);
  }
  QString type(const QFileInfo& info) const override {
    if (info.isRoot()) return QStringLiteral("Drive");
    if (info.isFile()) {
      // By the name's extension only: an unknown one gives the type of
      // data of no known kind.
      const QMimeType t = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
      return t.comment().isEmpty() ? t.name() : t.comment();
    }
    if (info.isDir()) return QStringLiteral("Folder");
    if (info.isSymLink()) return QStringLiteral("Alias");
    return QStringLiteral("Unknown");
  }
};

}  // namespace

void list_files_by_name(QFileDialog* dialog) {
  static NameOnlyIconProvider* const provider = new NameOnlyIconProvider;
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setIconProvider(provider);
}

}  // namespace zema
