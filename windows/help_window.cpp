/*
 * Shows help pages in a window whose browser re-reads every HTML page through help_page_text: runs
 * set in the APL font are converted from display-font bytes, and the rest is decoded in the page's
 * own encoding. One window is kept in the global APLHelpWindow; show_help_window creates it on
 * demand, and its destructor clears the global. The Contents, Index and Search buttons pass a
 * topic to HelpObj, while Back and Forward walk the browser's history. The font-size items change
 * the font and make the current page load again. The search dialog converts what is typed into
 * display-font bytes, hands it to HelpObj's search, and stays open afterwards.
 */
#include "windows/help_window.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "components/display_text.h"
#include "windows/help.h"

namespace zema {

// The single help window. It is set by show_help_window and reset to null by the window's
// destructor, so the next call builds a new window.
TAPLHelpWindow* APLHelpWindow = nullptr;

namespace {

// The value of attribute `name` (lower case) in the tag text `tag` (from
// its name to before its ">"), unquoted; false when the tag has none.
bool tag_attribute(std::string_view tag, std::string_view name, std::string* value) {
  // The char is cast to unsigned char first, because std::tolower is undefined for negative values
  // other than EOF.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::size_t i = 0;
  while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;  // the tag's name
  // Each pass reads one attribute: it skips spaces and '/', reads the name in lower case, then
  // reads an optional "=value". For example, `font FACE='ZEMA Upright' size=2` with name "face"
  // yields "ZEMA Upright".
  while (i < tag.size()) {
    while (i < tag.size() && (std::isspace(static_cast<unsigned char>(tag[i])) || tag[i] == '/')) ++i;
    std::string attr;
    while (i < tag.size() && tag[i] != '=' && !std::isspace(static_cast<unsigned char>(tag[i])))
      attr += lower(tag[i++]);
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    std::string val;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      // A quoted value runs to the matching quote, or to the end of the tag if the quote is never
      // closed. An unquoted value stops at white space.
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        while (i < tag.size() && tag[i] != quote) val += tag[i++];
        ++i;
      } else {
        while (i < tag.size() && !std::isspace(static_cast<unsigned char>(tag[i]))) val += tag[i++];
      }
    }
    // Because attr was lowered, `name` must be passed in lower case to ever match.
    if (attr == name) {
      *value = val;
      return true;
    }
    // Skipping one character here guarantees that every pass advances, so the loop always ends.
    if (attr.empty() && val.empty()) ++i;  // a stray character
  }
  return false;
}

// Compares byte by byte with ASCII case folding. Strings of different lengths never match.
bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The text of a help page. Text set in the APL font (inside FONT elements
// whose FACE is "ZEMA Upright", and FONT elements nested in them that name
// no face) is display-font characters, as the help set and the search's
// result page write APL: it is read through the display-font table. The
// rest of the page, tags and character references included, is read in
// the page's own encoding (its META charset, else UTF-8).
QString help_page_text(const QByteArray& page) {
  // decoderForHtml picks the encoding from the page's META charset or BOM. If the result is
  // invalid, UTF-8 is used instead.
  QStringDecoder decoder = QStringDecoder::decoderForHtml(page);
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  const std::string_view bytes(page.constData(), static_cast<std::size_t>(page.size()));
  // Used as a stack. A closing FONT pops the last entry, and an unmatched closing FONT is ignored.
  std::vector<bool> fonts;  // open FONT elements: whether each sets the APL font
  QString text;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Whether the current run is APL text is decided by the innermost open FONT element only.
    const bool apl = !fonts.empty() && fonts.back();
    if (bytes[i] == '<') {
      std::size_t end = i + 1;
      char quote = 0;
      // Looks for the '>' that lies outside quotes, so a '>' inside an attribute value does not
      // end the tag. An unclosed tag runs to the end of the page.
      while (end < bytes.size() && (quote || bytes[end] != '>')) {
        if (quote && bytes[end] == quote) quote = 0;
        else if (!quote && (bytes[end] == '"' || bytes[end] == '\'')) quote = bytes[end];
        ++end;
      }
      const std::string_view tag = bytes.substr(i + 1, end - i - 1);
      const bool closing = !tag.empty() && tag[0] == '/';
      const std::string_view name = tag.substr(closing ? 1 : 0, 4);
      // Matches the name exactly: "FONT face=..." counts, but "fontx" does not, because an
      // alphanumeric character follows the four letters.
      const bool font = same_text_ignoring_case(name, "font") &&
                        (tag.size() == name.size() + (closing ? 1 : 0) ||
                         !std::isalnum(static_cast<unsigned char>(tag[name.size() + (closing ? 1 : 0)])));
      if (font && closing) {
        if (!fonts.empty()) fonts.pop_back();
      } else if (font) {
        std::string face;
        // A FONT with a FACE attribute sets the APL font only if it names "ZEMA Upright". One
        // without FACE inherits `apl`, so a `<font size=2>` inside APL text stays APL.
        fonts.push_back(tag_attribute(tag, "face", &face) ? same_text_ignoring_case(face, "ZEMA Upright") : apl);
      }
      // Takes in the '>' without stepping past the end of the page.
      end = std::min(end + 1, bytes.size());
      // Tags themselves are always read through the page decoder, even inside APL text.
      text += decoder.decode(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(end - i)));
      i = end;
    } else if (apl) {
      // A character reference ("&lt;", "&#9076;") names its character in
      // Unicode; any other byte is a display-font character.
      const std::size_t semicolon = bytes.find_first_of(";<& \t\r\n", i + 1);
      // Counts as a reference only if the ';' is within 10 bytes of the '&'. For "&#9076;",
      // semicolon - i is 6. Otherwise the '&' is read as a display-font byte.
      if (bytes[i] == '&' && semicolon < bytes.size() && bytes[semicolon] == ';' && semicolon - i <= 10) {
        text += decoder.decode(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(semicolon + 1 - i)));
        i = semicolon + 1;
      } else {
        // The run up to the next '<' or '&' is converted through the display-font table in one
        // piece.
        const std::size_t end = std::min(bytes.find_first_of("<&", i + 1), bytes.size());
        text += font_text_to_unicode(bytes.substr(i, end - i));
        i = end;
      }
    } else {
      // Outside APL text, everything up to the next tag is passed to the page decoder.
      const std::size_t end = std::min(bytes.find('<', i), bytes.size());
      text += decoder.decode(QByteArrayView(bytes.data() + i, static_cast<qsizetype>(end - i)));
      i = end;
    }
  }
  return text;
}

// The help window's browser: reads help pages through help_page_text.
class HelpTextBrowser : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;
  // Only HTML resources that arrive as raw bytes are converted. Images and text that is already
  // decoded pass through unchanged.
  QVariant loadResource(int type, const QUrl& name) override {
    QVariant data = QTextBrowser::loadResource(type, name);
    if (type == QTextDocument::HtmlResource && data.userType() == QMetaType::QByteArray)
      return help_page_text(data.toByteArray());
    return data;
  }
};

}  // namespace

// Creates the window on first use and attaches it to the first APL shell. The window is not shown
// here; SetFileName shows it.
TAPLHelpWindow* show_help_window() {
  if (!APLHelpWindow) {
    auto* w = new TAPLHelpWindow(nullptr);
    w->owner_shell = first_apl_shell();
    APLHelpWindow = w;
  }
  return APLHelpWindow;
}

TAPLHelpWindow::TAPLHelpWindow(QWidget* owner) : TAPLShellWindow(owner) {
  setObjectName("APLHelpWindow");
  SetWindowTitle("ZEMA Help");
  resize(648, 439);
  QFont helvetica(QStringLiteral("Helvetica"));
  helvetica.setPointSize(13);
  setFont(helvetica);

  ToolBar = addToolBar(QStringLiteral("Help"));
  ToolBar->setMovable(false);
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auto button = [this](const char* caption) {
    auto* b = new QToolButton(ToolBar);
    b->setText(QString::fromUtf8(caption));
    b->setMinimumWidth(58);  // wider when the caption needs it
    ToolBar->addWidget(b);
    return b;
  };
  ToolButtonContents = button("Contents");
  ToolButtonIndex = button("Index");
  ToolButtonSearch = button("Search");
  ToolBar->addSeparator();
  ToolButtonBack = button("Back");
  ToolButtonForward = button("Forward");
  // Back and Forward stay disabled until the browser's history allows them; TextBrowserTextChanged
  // keeps them in step.
  ToolButtonBack->setEnabled(false);
  ToolButtonForward->setEnabled(false);
  QObject::connect(ToolButtonContents, &QToolButton::clicked, this, [this] { ToolButtonContentsClick(); });
  QObject::connect(ToolButtonIndex, &QToolButton::clicked, this, [this] { ToolButtonIndexClick(); });
  QObject::connect(ToolButtonSearch, &QToolButton::clicked, this, [this] { ToolButtonSearchClick(); });
  QObject::connect(ToolButtonBack, &QToolButton::clicked, this, [this] { ToolButtonBackClick(); });
  QObject::connect(ToolButtonForward, &QToolButton::clicked, this, [this] { ToolButtonForwardClick(); });

  // The browser takes its font from the panel.
  TextBrowserPanel = new QWidget(this);
  TextBrowserPanel->setFont(helvetica);
  auto* layout = new QVBoxLayout(TextBrowserPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  TextBrowser = new HelpTextBrowser(TextBrowserPanel);
  TextBrowser->setOpenLinks(true);
  layout->addWidget(TextBrowser);
  setCentralWidget(TextBrowserPanel);
  // A change of either the source or the history refreshes the Back and Forward buttons.
  QObject::connect(TextBrowser, &QTextBrowser::sourceChanged, this, [this] { TextBrowserTextChanged(); });
  QObject::connect(TextBrowser, &QTextBrowser::historyChanged, this, [this] { TextBrowserTextChanged(); });

  // File, Edit and Tools come before the base's Window and Help menus.
  QAction* before = WindowMenu->menuAction();
  // Each menu is inserted before `before`, so File, Edit and Tools appear in that order ahead of
  // Window.
  FileMenu = new QMenu(QStringLiteral("&File"), this);
  menuBar()->insertMenu(before, FileMenu);
  FileCloseItem = FileMenu->addAction(QStringLiteral("&Close"));
  FileCloseItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  QObject::connect(FileCloseItem, &QAction::triggered, this, [this] { close(); });
  // Ctrl+W is the File menu's here: the Window menu's item of the same
  // effect gives it up, so that the key is not claimed twice (and then
  // taken by neither).
  WindowCloseItem->setShortcut(QKeySequence());

  EditMenu = new QMenu(QStringLiteral("&Edit"), this);
  menuBar()->insertMenu(before, EditMenu);
  EditCopyItem = EditMenu->addAction(QStringLiteral("&Copy"));
  EditCopyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  EditSelectAllItem = EditMenu->addAction(QStringLiteral("&Select All"));
  EditSelectAllItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  // Each time the menu opens, Copy is enabled only when the browser has a selection.
  QObject::connect(EditMenu, &QMenu::aboutToShow, this, [this] { EditMenuClick(); });
  // Copy and Select All act directly on the browser.
  QObject::connect(EditCopyItem, &QAction::triggered, TextBrowser, &QTextBrowser::copy);
  QObject::connect(EditSelectAllItem, &QAction::triggered, TextBrowser, &QTextBrowser::selectAll);

  ToolsMenu = new QMenu(QStringLiteral("&Tools"), this);
  menuBar()->insertMenu(before, ToolsMenu);
  FontSizeMenu = ToolsMenu->addMenu(QStringLiteral("&Font Size"));
  auto* group = new QActionGroup(this);
  const char* captions[6] = {"&8 point", "1&0 point", "1&2 point", "1&4 point", "1&6 point", "18 &point"};
  for (int i = 0; i < 6; ++i) {
    FontSizeItems[i] = FontSizeMenu->addAction(QString::fromUtf8(captions[i]));
    FontSizeItems[i]->setCheckable(true);
    group->addAction(FontSizeItems[i]);
    // The i-th item sets kHelpFontSizes[i] points. The value is captured per item.
    const int points = kHelpFontSizes[i];
    QObject::connect(FontSizeItems[i], &QAction::triggered, this, [this, points] { FontSizeItemClick(points); });
  }
  // When the menu opens, the item whose size equals the panel's current size is ticked.
  QObject::connect(ToolsMenu, &QMenu::aboutToShow, this, [this] { ToolsMenuClick(); });
}

TAPLHelpWindow::~TAPLHelpWindow() {
  // Clears the global only if it still points to this window.
  if (APLHelpWindow == this) APLHelpWindow = nullptr;
}

void TAPLHelpWindow::SetFileName(const std::string& path) {
  // Loads the page from a local file path; the browser's history records it for Back.
  TextBrowser->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  if (owner_shell) owner_shell->AddWindowToShell(this);
  // Shown to the user: out of the minimized state, in front and active.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void TAPLHelpWindow::ToolButtonContentsClick() {
  // An empty topic asks HelpObj for the contents page. Each button does nothing when HelpObj is
  // null.
  if (HelpObj) HelpObj->ShowHelpOn("");
}
void TAPLHelpWindow::ToolButtonIndexClick() {
  if (HelpObj) HelpObj->ShowHelpOn("INDEX");
}
void TAPLHelpWindow::ToolButtonSearchClick() {
  if (HelpObj) HelpObj->ShowHelpOn("SEARCH");
}
void TAPLHelpWindow::ToolButtonBackClick() { TextBrowser->backward(); }
void TAPLHelpWindow::ToolButtonForwardClick() { TextBrowser->forward(); }

void TAPLHelpWindow::TextBrowserTextChanged() {
  ToolButtonForward->setEnabled(TextBrowser->isForwardAvailable());
  ToolButtonBack->setEnabled(TextBrowser->isBackwardAvailable());
}

// The font is set on both the panel and the browser. Then the current page is loaded again: Back
// followed by Forward returns to the same page, and with no earlier page, reload does the same.
void TAPLHelpWindow::FontSizeItemClick(int points) {
  QFont f = TextBrowserPanel->font();
  f.setPointSize(points);
  TextBrowserPanel->setFont(f);
  TextBrowser->setFont(f);
  if (TextBrowser->isBackwardAvailable()) {
    TextBrowser->backward();
    TextBrowser->forward();
  } else {
    TextBrowser->reload();
  }
}

void TAPLHelpWindow::EditMenuClick() { EditCopyItem->setEnabled(TextBrowser->textCursor().hasSelection()); }

void TAPLHelpWindow::ToolsMenuClick() {
  // pointSize is -1 for a font sized in pixels, in which case no item is ticked.
  const int size = TextBrowserPanel->font().pointSize();
  for (int i = 0; i < 6; ++i) FontSizeItems[i]->setChecked(kHelpFontSizes[i] == size);
}

// ---------------------------------------------------------------- search dialog

TAPLHelpSearchDialog::TAPLHelpSearchDialog(QWidget* owner) : TAPLStdDialog(owner) {
  setObjectName("APLHelpSearchDialog");
  setWindowTitle(QStringLiteral("Search ZEMA help"));
  resize(473, 238);
  auto* grid = new QGridLayout(body());
  grid->addWidget(new QLabel(QStringLiteral("Search for documents containing these words:"), body()), 0, 0);
  ed_search_text = new QLineEdit(body());
  ed_search_text->setObjectName("ed_search_text");
  grid->addWidget(ed_search_text, 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("but exclude documents containing these words:"), body()), 2, 0);
  ed_not_text = new QLineEdit(body());
  ed_not_text->setObjectName("ed_not_text");
  grid->addWidget(ed_not_text, 3, 0);
  grid->addWidget(new QLabel(QStringLiteral("Match documents containing:"), body()), 4, 0);
  radio_bool_and = new QRadioButton(QStringLiteral("All of these words"), body());
  radio_bool_or = new QRadioButton(QStringLiteral("Any of these words"), body());
  grid->addWidget(radio_bool_and, 5, 0);
  grid->addWidget(radio_bool_or, 6, 0);
  // The APL dialog font lets APL characters be typed and seen in both fields.
  ed_search_text->setFont(apl_dialog_font());
  ed_not_text->setFont(apl_dialog_font());
  radio_bool_and->setChecked(true);
  OKBtn->setText(QStringLiteral("Search"));
  CancelBtn->setText(QStringLiteral("Close"));
  // Search keeps the dialog open.
  OKBtn->disconnect(this);
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  ed_search_text->setFocus();
}

// Does nothing when HelpObj is null.
void TAPLHelpSearchDialog::OKBtnClick() {
  if (!HelpObj) return;
  // Typed Unicode is converted to display-font bytes, the form in which help pages hold APL. The
  // local strings keep the c_str pointers valid during the call.
  const std::string words = unicode_to_font_text(ed_search_text->text());
  const std::string exclude = unicode_to_font_text(ed_not_text->text());
  // The second argument is true when "All of these words" is chosen, and false for any-word
  // matching.
  HelpObj->DoSearchMacintoshHelp(words.c_str(), radio_bool_and->isChecked(), exclude.c_str());
}

}  // namespace zema
