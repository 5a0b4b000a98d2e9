/*
 * Turns a "description|patterns|…" string into Qt name filters and applies them:
 * set_file_dialog_filters calls file_dialog_filters, then uses the flag it set to hide the
 * patterns in the dialog.
 */
#include "platform/file_filters.h"

#include <QFileDialog>

namespace zema {

QStringList file_dialog_filters(const std::string& pairs, bool* hide_details) {
  QStringList parts = QString::fromStdString(pairs).split(QLatin1Char('|'));
  QStringList out;
  *hide_details = false;
  // Runs before any filter is built so the flag covers every pair; only a pattern part that is
  // exactly "*.*" counts.
  for (int i = 1; i < parts.size(); i += 2) *hide_details |= parts[i] == QLatin1String("*.*");
  // A trailing description without patterns is dropped.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].replace(QLatin1Char(';'), QLatin1Char(' '));
    if (*hide_details) {
      // For example, "All|*.*" becomes "All (*)".
      if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
      out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    } else if (parts[i].contains(QLatin1Char('(') + patterns + QLatin1Char(')'))) {
      // For example, "Text (*.txt)|*.txt" stays as written.
      out << parts[i];
    } else {
      out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
  }
  return out;
}

QStringList set_file_dialog_filters(QFileDialog* dialog, const std::string& pairs) {
  bool hide = false;
  const QStringList filters = file_dialog_filters(pairs, &hide);
  dialog->setOption(QFileDialog::HideNameFilterDetails, hide);
  dialog->setNameFilters(filters);
  return filters;
}

}  // namespace zema
