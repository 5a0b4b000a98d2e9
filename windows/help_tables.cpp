// The five look-up tables of the help. The rows whose page the help set
// names explicitly carry it; every other row's page follows one rule: the
// table's series followed by the key in lower case (ch_020_070_ for system
// functions and variables, ch_020_071_ for the component-file functions,
// ch_020_060_ for system commands, ch_030_020_, ch_030_030_, ch_030_040_
// and ch_030_050_ for ⎕WI classes, properties, methods and events), and for
// a primitive ch_020_020_u followed by the symbol's four hexadecimal
// Unicode digits, with "_2" added for a symbol's second row.
#include <array>
#include <cctype>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/charset.h"
#include "windows/help.h"

namespace zema {

namespace {

// One hand-written row before it becomes a HelpRow: Tables() adds the code (a nonzero value only
// for primitives) and, when page is null, builds the page name from the key by the file's naming
// rule.
struct Source {
  const char* key;
  const char* description;
  const char* page;  // null: by the rule
};

// System functions and variables, in search order. A null page becomes ch_020_070_ plus the
// lower-cased key, e.g. "AF" → "ch_020_070_af". The component-file names instead get ch_020_071_,
// e.g. "FCREATE" → "ch_020_071_fcreate".
const Source kQuads[] = {
    {"A", "Alphabet, Upper Case", "ch_020_070_010"},
    {"a", "Alphabet, Lower Case", "ch_020_070_020"},
    {"AF", "Atomic function", nullptr},
    {"AI", "Accounting information", nullptr},
    {"AT", "Object attributes", nullptr},
    {"AV", "Atomic vector", nullptr},
    {"B", "Backspace character", nullptr},
    {"BOX", "Box (vector to matrix)", nullptr},
    {"C", "Control characters", nullptr},
    {"CC", "Cursor control", nullptr},
    {"CHART", "Quick chart", nullptr},
    {"CL", "Current line", nullptr},
    {"CONF", "Configuration", nullptr},
    {"CR", "Canonical representation", nullptr},
    {"CS", "Change source", nullptr},
    {"CT", "Comparison Tolerance", "ch_020_070_150"},
    {"D", "Digits", nullptr},
    {"DBR", "Delete blanks, remove", nullptr},
    {"DISPLAY", "Boxed display", nullptr},
    {"DL", "Delay", nullptr},
    {"DR", "Data representation", nullptr},
    {"EA", "Execute alternate", nullptr},
    {"EC", "Execute controlled", nullptr},
    {"EDIT", "Full-screen edit", nullptr},
    {"EM", "Event message", nullptr},
    {"ERM", "Error message", nullptr},
    {"ERS", "Error signal", nullptr},
    {"ERX", "Error trap", nullptr},
    {"ES", "Event simulate", nullptr},
    {"ET", "Event type", nullptr},
    {"EV", "Event", nullptr},
    {"EX", "Expunge", nullptr},
    {"FAPPEND", "Append component to file", "ch_020_071_010"},
    {"FC", "Format control", nullptr},
    {"FCREATE", "Create component file", nullptr},
    {"FCSIZE", "Change file size limit", nullptr},
    {"FDELETE", "Delete components", nullptr},
    {"FDROP", "Drop components", nullptr},
    {"FDUP", "Duplicate component file", nullptr},
    {"FERASE", "Erase component file", nullptr},
    {"FERROR", "Component file error text", nullptr},
    {"FHOLD", "Hold component files", nullptr},
    {"FI", "Fix input", nullptr},
    {"FLIB", "Component file library", nullptr},
    {"FMT", "Format", nullptr},
    {"FNAMES", "Names of tied files", nullptr},
    {"FNUMS", "Numbers of tied files", nullptr},
    {"FRDAC", "Read access matrix", nullptr},
    {"FRDCI", "Read component information", nullptr},
    {"FRDFI", "Read file information", nullptr},
    {"FREAD", "Read component", nullptr},
    {"FRENAME", "Rename component file", nullptr},
    {"FREPLACE", "Replace component", nullptr},
    {"FRESIZE", "Resize component file", nullptr},
    {"FSIZE", "Component file size", nullptr},
    {"FSTAC", "Store access matrix", nullptr},
    {"FSTIE", "Share-tie component file", nullptr},
    {"FTIE", "Tie component file", nullptr},
    {"FUNTIE", "Untie component files", nullptr},
    {"FWRITE", "Write component", nullptr},
    {"FX", "Fix function", nullptr},
    {"HC", "Hard copy", nullptr},
    {"HOST", "Host command", nullptr},
    {"I", "Input", nullptr},
    {"ID", "Identification", nullptr},
    {"IO", "Index origin", nullptr},
    {"L", "Left argument", nullptr},
    {"LC", "Line counter", nullptr},
    {"LER", "Last error", nullptr},
    {"LIB", "Library", nullptr},
    {"LX", "Latent expression", nullptr},
    {"M", "Month names", nullptr},
    {"MOUNT", "Mounted libraries", nullptr},
    {"N", "Native file", nullptr},
    {"NA", "Name association", nullptr},
    {"NAPPEND", "Append to native file", nullptr},
    {"NC", "Name class", nullptr},
    {"NCREATE", "Create native file", nullptr},
    {"NERASE", "Erase native file", nullptr},
    {"NERROR", "Native file error text", nullptr},
    {"NL", "Name list", nullptr},
    {"NLOCK", "Lock native file", nullptr},
    {"NNAMES", "Names of tied native files", nullptr},
    {"NNUMS", "Numbers of tied native files", nullptr},
    {"NREAD", "Read native file", nullptr},
    {"NRENAME", "Rename native file", nullptr},
    {"NREPLACE", "Replace in native file", nullptr},
    {"NRESIZE", "Resize native file", nullptr},
    {"NSIZE", "Native file size", nullptr},
    {"NTIE", "Tie native file", nullptr},
    {"NTYPE", "Native file type", nullptr},
    {"NUNTIE", "Untie native files", nullptr},
    {"NWRITE", "Write native file", nullptr},
    {"OV", "Overlay", nullptr},
    {"PFKEY", "Program function keys", nullptr},
    {"PP", "Print precision", nullptr},
    {"PR", "Prompt replacement", nullptr},
    {"PW", "Print width", nullptr},
    {"R", "Right argument", nullptr},
    {"RL", "Random link", nullptr},
    {"SI", "State indicator", nullptr},
    {"SQL", "SQL database access", nullptr},
    {"SS", "String search", nullptr},
    {"STOP", "Stop control", nullptr},
    {"SVC", "Shared variable control", nullptr},
    {"SVO", "Shared variable offer", nullptr},
    {"SVQ", "Shared variable query", nullptr},
    {"SVR", "Shared variable retract", nullptr},
    {"SYMB", "Symbol table", nullptr},
    {"T", "Tab character", nullptr},
    {"TC", "Terminal control", nullptr},
    {"TCBEL", "Bell character", nullptr},
    {"TCBS", "Backspace character", nullptr},
    {"TCDEL", "Delete character", nullptr},
    {"TCESC", "Escape character", nullptr},
    {"TCFF", "Form feed character", nullptr},
    {"TCHT", "Horizontal tab character", nullptr},
    {"TCLF", "Line feed character", nullptr},
    {"TCNL", "New line character", nullptr},
    {"TCNUL", "Null character", nullptr},
    {"TF", "Transfer form", nullptr},
    {"TIME", "Time", nullptr},
    {"TR", "Translate", nullptr},
    {"TS", "Time stamp", nullptr},
    {"TT", "Terminal type", nullptr},
    {"TRACE", "Trace control", nullptr},
    {"UCS", "Universal character set", nullptr},
    {"UL", "User load", nullptr},
    {"VI", "Verify input", nullptr},
    {"W", "Window", nullptr},
    {"WA", "Workspace available", nullptr},
    {"WARG", "Event argument", nullptr},
    {"WE", "Wait for events", nullptr},
    {"WI", "Windows interface", nullptr},
    {"WSELF", "Object of the current event", nullptr},
    {"WSSIZE", "Workspace size", nullptr},
    {"CALL", "Call method", nullptr},
    {"CLASS", "Class of an object", nullptr},
    {"CLASSES", "Class names", nullptr},
    {"EVA", "Evaluate with arguments", nullptr},
    {"EVAL", "Evaluate", nullptr},
    {"EVN", "Event names", nullptr},
    {"EVT", "Event trap", nullptr},
    {"EXPORT", "Export array", nullptr},
    {"GETCLASS", "Get class", nullptr},
    {"IC", "Instance count", nullptr},
    {"IMPORT", "Import array", nullptr},
    {"INSTANCES", "Instances of a class", nullptr},
    {"NEW", "New instance", nullptr},
    {"NULL", "Null object", nullptr},
    {"RECLASS", "Change class", nullptr},
    {"REPARENT", "Change parent class", nullptr},
    {"SETUP", "Class set-up", nullptr},
    {"THIS", "Current instance", nullptr},
    {"BASE", "Base class", nullptr},
    {"CHILDREN", "Child classes", nullptr},
    {"CLASSNAME", "Class name", nullptr},
    {"CLASSREF", "Class reference", nullptr},
    {"CLONE", "Clone instance", nullptr},
    {"DESC", "Class description", nullptr},
    {"DF", "Display form", nullptr},
    {"DS", "Display structure", nullptr},
    {"HANDLE", "Object handle", nullptr},
    {"MEMBERS", "Class members", nullptr},
    {"OID", "Object identifier", nullptr},
    {"PARENT", "Parent class", nullptr},
    {"REF", "Reference", nullptr},
    {"STATE", "Object state", nullptr},
    {"VAL", "Value of a reference", nullptr},
};
// Each static_assert pins its table's row count. Adding or dropping a row fails to compile until
// this number is changed with it.
static_assert(std::size(kQuads) == 169);

// System commands. A null page becomes ch_020_060_ plus the lower-cased key, e.g. "COPY" →
// "ch_020_060_copy". Keys such as "CS" and "CLASSES" also appear among the system functions, so
// the header's table order decides which row answers such a word.
const Source kSysCmds[] = {
    {"CLASSES", "List classes", "ch_020_060_005"},
    {"CLEAR", "Clear workspace (set WS size)", "ch_020_060_010"},
    {"CONTINUE", "Save workspace as CONTINUE and end", nullptr},
    {"COPY", "Copy objects from a workspace", nullptr},
    {"CS", "Change source", nullptr},
    {"DIGITS", "Set print precision", nullptr},
    {"DISPLAY", "Boxed display of a variable", nullptr},
    {"DROP", "Delete a saved workspace", nullptr},
    {"EDIT", "Edit an object", nullptr},
    {"ERASE", "Erase objects", nullptr},
    {"FNS", "List functions", nullptr},
    {"GROUP", "Define a group", nullptr},
    {"GRP", "List a group", nullptr},
    {"GRPS", "List groups", nullptr},
    {"HOST", "Run a host command", nullptr},
    {"IN", "Read a transfer file", nullptr},
    {"LIB", "List a library", nullptr},
    {"LOAD", "Load a workspace", nullptr},
    {"NMS", "List names with their classes", nullptr},
    {"OPS", "List operators", nullptr},
    {"OFF", "End the session", nullptr},
    {"ORIGIN", "Set index origin", nullptr},
    {"OUT", "Write a transfer file", nullptr},
    {"PCOPY", "Protected copy", nullptr},
    {"REPARENT", "Change a class's parent", nullptr},
    {"RESET", "Clear the state indicator", nullptr},
    {"SAVE", "Save the workspace", nullptr},
    {"SCOPY", "Copy from a packaged workspace", nullptr},
    {"SDROP", "Delete a packaged workspace", nullptr},
    {"SI", "State indicator", nullptr},
    {"SIC", "Clear the state indicator", nullptr},
    {"SICL", "Clear the state indicator", nullptr},
    {"SINL", "State indicator with local names", nullptr},
    {"SIS", "State indicator with statements", nullptr},
    {"SIV", "State indicator with local names", nullptr},
    {"SLOAD", "Load a packaged workspace", nullptr},
    {"SPCOPY", "Protected copy from a packaged workspace", nullptr},
    {"SSAVE", "Save a packaged workspace", nullptr},
    {"SWSID", "Packaged workspace name", nullptr},
    {"SYMBOLS", "Symbol table size", nullptr},
    {"TABS", "Tab settings", nullptr},
    {"TIME", "Session time", nullptr},
    {"VARS", "List variables", nullptr},
    {"WIDTH", "Set print width", nullptr},
    {"WSID", "Workspace name", nullptr},
    {"XLOAD", "Load without latent expression", nullptr},
};
static_assert(std::size(kSysCmds) == 46);

// Control-structure keywords. Every row names the same page explicitly, so none goes through the
// naming rule and Tables() copies them unchanged.
const Source kSC[] = {
    {"IF", "Start conditional block", "ch_020_010_047"},
    {"ELSE", "Else clause for conditional block", "ch_020_010_047"},
    {"ELSEIF", "Alternative conditional block", "ch_020_010_047"},
    {"ANDIF", "Logical AND clause for condition", "ch_020_010_047"},
    {"ORIF", "Logical OR clause for condition", "ch_020_010_047"},
    {"ENDIF", "End of conditional block", "ch_020_010_047"},
    {"FOR", "Start of FOR loop", "ch_020_010_047"},
    {"IN", "Precedes vector of values for FOR loop", "ch_020_010_047"},
    {"ENDFOR", "End of FOR loop", "ch_020_010_047"},
    {"WHILE", "Start of WHILE loop", "ch_020_010_047"},
    {"ENDWHILE", "End of WHILE loop", "ch_020_010_047"},
    {"SELECT", "Start of case-select sequence", "ch_020_010_047"},
    {"CASE", "Single case-select", "ch_020_010_047"},
    {"CASELIST", "Multiple (any of vector) case select", "ch_020_010_047"},
    {"ENDSELECT", "End of case-select sequence", "ch_020_010_047"},
    {"REPEAT", "Start of REPEAT loop", "ch_020_010_047"},
    {"ENDREPEAT", "End of REPEAT loop", "ch_020_010_047"},
    {"UNTIL", "Conditional end of WHILE or REPEAT loop", "ch_020_010_047"},
    {"CONTINUE", "Go back to start of loop", "ch_020_010_047"},
    {"LEAVE", "Terminate loop", "ch_020_010_047"},
    {"RETURN", "Return from current function", "ch_020_010_047"},
    {"GOTO", "Branch to label", "ch_020_010_047"},
    {"END", "End control structure", "ch_020_010_047"},
    {"TRY", "Start error-trapped section", "ch_020_010_047"},
    {"CATCHIF", "Conditionally catch error", "ch_020_010_047"},
    {"CATCHALL", "Catch any error", "ch_020_010_047"},
    {"ENDTRY", "End of error-trapped section", "ch_020_010_047"},
};
static_assert(std::size(kSC) == 27);

// Primitive rows: the symbol in UTF-8; a symbol's first row is its monadic
// use where it has one.
const Source kPrimitives[] = {
    {"+", "Conjugate", "ch_020_020_010"}, {"+", "Add", "ch_020_020_020"},
    {"-", "Negate", nullptr}, {"-", "Subtract", nullptr},
    {"×", "Signum", nullptr}, {"×", "Multiply", nullptr},
    {"÷", "Reciprocal", nullptr}, {"÷", "Divide", nullptr},
    {"⌈", "Ceiling", nullptr}, {"⌈", "Maximum", nullptr},
    {"⌊", "Floor", nullptr}, {"⌊", "Minimum", nullptr},
    {"|", "Magnitude", nullptr}, {"|", "Residue", nullptr},
    {"⍳", "Index generator", nullptr}, {"⍳", "Index of", nullptr},
    {"?", "Roll", nullptr}, {"?", "Deal", nullptr},
    {"*", "Exponential", nullptr}, {"*", "Power", nullptr},
    {"⍟", "Natural logarithm", nullptr}, {"⍟", "Logarithm", nullptr},
    {"○", "Pi times", nullptr}, {"○", "Circular functions", nullptr},
    {"!", "Factorial", nullptr}, {"!", "Binomial", nullptr},
    {"⌹", "Matrix inverse", nullptr}, {"⌹", "Matrix divide", nullptr},
    {"<", "Less than", nullptr},
    {"≤", "Less than or equal", nullptr},
    {"=", "Equal", nullptr},
    {"≥", "Greater than or equal", nullptr},
    {">", "Greater than", nullptr},
    {"≠", "Not equal", nullptr},
    {"≡", "Depth", nullptr}, {"≡", "Match", nullptr},
    {"∊", "Enlist", nullptr}, {"∊", "Membership", nullptr},
    {"⍷", "Find", nullptr},
    {"~", "Not", nullptr}, {"~", "Without", nullptr},
    {"∨", "Or", nullptr},
    {"^", "And", nullptr},
    {"⍱", "Nor", nullptr},
    {"⍲", "Nand", nullptr},
    {"⍴", "Shape", nullptr}, {"⍴", "Reshape", nullptr},
    {",", "Ravel", nullptr}, {",", "Catenate", nullptr},
    {"⍪", "Table", nullptr}, {"⍪", "Catenate first", nullptr},
    {"⌽", "Reverse", nullptr}, {"⌽", "Rotate", nullptr},
    {"⊖", "Reverse first", nullptr}, {"⊖", "Rotate first", nullptr},
    {"⍉", "Transpose", nullptr}, {"⍉", "Dyadic transpose", nullptr},
    {"↑", "First", nullptr}, {"↑", "Take", nullptr},
    {"↓", "Split", nullptr}, {"↓", "Drop", nullptr},
    {"⊂", "Enclose", nullptr}, {"⊂", "Partitioned enclose", nullptr},
    {"⊃", "Disclose", nullptr}, {"⊃", "Pick", nullptr},
    {"⌷", "Index", nullptr},
    {"⍋", "Grade up", nullptr}, {"⍋", "Grade up with collation", nullptr},
    {"⍒", "Grade down", nullptr}, {"⍒", "Grade down with collation", nullptr},
    {"⊤", "Encode", nullptr},
    {"⊥", "Decode", nullptr},
    {"⍺", "Picture format", "ch_020_020_670"},
    {"⍕", "Format", nullptr}, {"⍕", "Format to width and precision", nullptr},
    {"⍎", "Execute", nullptr},
    {"⍇", "File read", "ch_020_020_720"},
    {"⍈", "File write", nullptr},
    {"⍐", "File hold", nullptr},
    {"⍗", "File tie", nullptr},
    {"⎕", "Quad input", nullptr},
    {"⍞", "Quote-quad input", nullptr},
    {"/", "Reduce", nullptr}, {"/", "Compress", nullptr},
    {"⌿", "Reduce first", nullptr},
    {"\\", "Scan", nullptr},
    {"⍀", "Scan first", nullptr},
    {".", "Inner product", nullptr},
    {"∘", "Outer product", nullptr},
    {"¨", "Each", nullptr},
    {"[", "Indexing", nullptr},
    {"]", "Indexing (end)", nullptr},
    {"←", "Assign", "ch_020_010_110"},
    {"→", "Branch", "ch_020_010_043"},
    {"⍬", "Zilde", "ch_020_020_920"},
};
// Every key is a single symbol of one to three UTF-8 bytes, the forms code_point decodes. A
// symbol's two rows must stay adjacent, because the "_2" suffix compares each row only with the
// row just before it.
static_assert(std::size(kPrimitives) == 95);

// ⎕WI class names. Each becomes a row "<name> object" on page ch_030_020_ plus the lower-cased
// name, e.g. "Button" → "Button object", "ch_030_020_button". The exceptions are names listed in
// kClassDescriptions and the explicit APL page.
const char* const kQwiClasses[] = {
    "APL", "Arc", "Bevel", "Browser", "Button", "Chart", "Check", "ChooseColor", "ChooseDir", "ChooseFont",
    "Combo", "Dialog", "Document", "Edit", "Form", "Frame", "GetMail", "Grid", "Icon", "HTTPClient",
    "Image", "ImageList", "Label", "Line", "List", "Menu", "Movie", "MsgBox", "OLEContainer", "OpenFile",
    "Option", "Page", "Picture", "Printer", "Progress", "Radio", "Rectangle", "RichEdit", "RoundRect",
    "SaveFile", "Scroll", "Selector", "SendMail", "Series", "Socket", "Spinner", "Splitter", "Static",
    "System", "Timer", "ToolButton", "Trackbar", "Tree", "Window"};
static_assert(std::size(kQwiClasses) == 54);

// ⎕WI property names, already lower case, so the page rule leaves them as they are, e.g. "caption"
// → "caption property" on "ch_030_030_caption". Spelling variants such as color and colour are
// separate rows with separate pages.
const char* const kQwiProperties[] = {
    "action", "align", "anchors", "angle", "aplkeyboard", "aquaadjust", "autoactivate", "autodraw", "bitmap",
    "bitmapsize", "border", "canundo", "caption", "children", "class", "classes", "color", "colour",
    "contents", "copies", "count", "custom", "data", "def", "default", "directory", "docstate",
    "doublebuffered", "dragsource", "droptarget", "enabled", "eventmask", "events", "extent", "file",
    "filled", "filter", "filterindex", "font", "group", "handle", "hdc", "highlightbold", "highlightcut",
    "highlightdrop", "highlightselect", "icon", "imagealloc", "imagecount", "imageindex", "imagelist",
    "imagelistuser", "imagenames", "imagesize", "increment", "indent", "interval", "labeledithwnd", "limit",
    "linecount", "list", "margin", "maskcolor", "maxsize", "menuimagelist", "methods", "minsize", "modified",
    "movieref", "name", "oleclasses", "oledoctypes", "opened", "order", "orientation", "overlays", "page",
    "pen", "pensize", "picture", "playing", "pointer", "position", "printername", "printers", "progid",
    "properties", "range", "rounding", "rtf", "scale", "searchstring", "selalign", "selbullet", "selcolor",
    "selection", "self", "selfont", "selindents", "selrtf", "selstyle", "seltabs", "seltext", "separator",
    "shortcut", "size", "sizemode", "sliderlen", "sliderwhere", "sourceformats", "state", "style",
    "tabgroup", "tabparent", "tabrows", "tabstop", "targetformats", "text", "tickinterval", "tickpos",
    "ticks", "tie", "title", "units", "update", "value", "verbs", "version", "visible", "volume", "where",
    "winptr", "workarea", "wrap", "xclasses", "activecell", "allowselection", "autoeditstart", "background",
    "borderstyle", "col", "colorback", "colourback", "colorhead", "colourhead", "colortext", "colourtext",
    "cols", "colsize", "conversionerrorvalue", "firstvisible", "fonts", "fontstyle", "format", "gridlines",
    "headcols", "headrows", "row", "rows", "rowsize", "status", "taskid", "textalign", "unicode", "valid",
    "view", "wssize", "lineheight", "pitch", "type", "monochrome", "barwidth", "subtitle", "note", "xscale",
    "yscale", "yaltscale", "xmajorticks", "xminorticks", "ymajorticks", "yminorticks", "yaltmajorticks",
    "yaltminorticks", "xintercept", "xaltintercept", "yintercept", "xlabels", "ylabels", "yaltlabels",
    "xaxislabel", "yaxislabel", "yaltaxislabel", "colortitle", "colourtitle", "colornote", "colournote",
    "coloraxis", "colouraxis", "colorgrid", "colourgrid", "colorlegend", "colourlegend", "fonttitle",
    "fontnote", "fontaxis", "fontlegend", "placetitle", "placenote", "placelegend", "linewidth", "axiswidth",
    "gridwidth", "xlogscale", "ylogscale", "yaltlogscale", "values", "xvalues", "yvalues", "highvalues",
    "lowvalues", "openvalues", "closevalues", "marker", "fillmarker", "colormarker", "colourmarker",
    "usealtscale", "linetype", "fillpattern", "formats", "quality", "host", "user", "password", "timeout",
    "deleteonread", "path", "attachments", "body", "html", "from", "to", "cc", "bcc", "replyto", "date",
    "header", "id", "subject", "messages", "serverreply", "port", "family", "protocol", "proxy", "referrer",
    "cookie", "url", "offline", "tooltip", "tooltipenabled"};
static_assert(std::size(kQwiProperties) == 261);

// ⎕WI method names, capitalised as keys; the page name lower-cases them, e.g. "Addrows" → "Addrows
// method" on "ch_030_040_addrows".
const char* const kQwiMethods[] = {
    "Abort", "Addimages", "Addrows", "Arrange", "Beginlabeledit", "Cancellabeledit", "Chartoline", "Clear",
    "Click", "Close", "Closedocument", "Copy", "Create", "Cut", "Delete", "Deletecols", "Deletenodes",
    "Deleterows", "Doverb", "Draw", "Editstart", "Eject", "Ensurevisible", "Execute", "Expand", "Find",
    "Findnode", "Focus", "Getinfo", "Hide", "Hittest", "Insertcols", "Insertnodes", "Insertrows", "Interrupt",
    "Job", "Linelength", "Linetochar", "Load", "New", "Open", "Paint", "Paste", "Play", "Popup", "Poster",
    "Preview", "Print", "Refresh", "Reset", "Resize", "Rewind", "Save", "Send", "Set", "Setimages", "Setinfo",
    "Setpos", "Setup", "Show", "Showaboutbox", "Shownode", "Showproperties", "Signal", "Sortchildren",
    "Stepit", "Stop", "Trigger", "Undo", "Valueof", "Wait", "Pointtocell", "Screentoclient", "Clienttoscreen",
    "Charttopoint", "Pointtochart", "Chartalttopoint", "Pointtochartalt", "Getmessage", "Getsummary",
    "Sendmessage", "Deletemessage", "Listen", "Accept", "Receive", "Get", "Post", "Head", "Forward", "Back",
    "Transform"};
static_assert(std::size(kQwiMethods) == 91);

// ⎕WI event names. All but the last three get the description "<name> callback", e.g. "onClick" on
// "ch_030_050_onclick". Tables() makes that split by position, so the order here matters.
const char* const kQwiEvents[] = {
    "onAboutMenu", "onActivate", "onChange", "onClick", "onClose", "onColMoved", "onDblClick", "onDeactivate",
    "onDestroy", "onDragDrop", "onDragEnd", "onDragEnter", "onDragLeave", "onDragOver", "onDragStart",
    "onDraw", "onDropDown", "onError", "onExecute", "onFocus", "onHide", "onKeyDown", "onKeyPress", "onKeyUp",
    "onLimit", "onMenu", "onMount", "onMouseDown", "onMouseEnter", "onMouseLeave", "onMouseMove",
    "onMouseUp", "onMove", "onMovieEnd", "onOpen", "onPaint", "onPopup", "onPreferencesMenu", "onQuitMenu",
    "onReady", "onResize", "onRowMoved", "onScroll", "onSelChange", "onSelection", "onSend", "onShow",
    "onSignal", "onStop", "onTimer", "onUnFocus", "onZoom", "onConnectRequest", "onReceive", "onDisconnect"};
static_assert(std::size(kQwiEvents) == 55);

// A fixed description for a ⎕WI class, used in place of the generated "<name> object" text. Only
// class rows consult it.
struct ClassDescription {
  const char* key;
  const char* description;
};
// All eight keys are class names from kQwiClasses. The other 46 classes keep "<name> object".
const ClassDescription kClassDescriptions[] = {
    {"APL", "APL (child task) object"},   {"Chart", "Charting object"},
    {"GetMail", "Mail reading object"},   {"HTTPClient", "HTTP Client object"},
    {"Image", "Image Manipulation object"}, {"SendMail", "Mail sending object"},
    {"Series", "Chart series object"},    {"Socket", "Network socket object"}};

// Chooses between the two system-function page series. The key is matched exactly and
// case-sensitively against 25 names by a linear scan. It is only called with kQuads keys, which
// are upper case.
bool is_component_file_function(const std::string& key) {
  static const char* const kNames[] = {"FAPPEND", "FCREATE", "FCSIZE",   "FDELETE",  "FDROP",   "FDUP",  "FERASE",
                                       "FERROR",  "FHOLD",   "FLIB",     "FNAMES",   "FNUMS",   "FRDAC", "FRDCI",
                                       "FRDFI",   "FREAD",   "FRENAME",  "FREPLACE", "FRESIZE", "FSIZE", "FSTAC",
                                       "FSTIE",   "FTIE",    "FUNTIE",   "FWRITE"};
  // Comparing a std::string with a const char* compares contents, not pointers.
  for (const char* n : kNames)
    if (key == n) return true;
  return false;
}

// Answers a lower-cased copy of the key, byte by byte. Every rule-built page name appends a key
// through it.
std::string lower(const char* s) {
  std::string out(s);
  // The cast to unsigned char keeps bytes at or above 0x80 from reaching std::tolower as negative
  // values. The result follows the current C locale, but every key passed here is ASCII.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The Unicode code point of a one-symbol UTF-8 text.
std::uint32_t code_point(const char* s) {
  // Reads one, two or three bytes, the count chosen by the lead byte alone. The caller must pass
  // one well-formed symbol.
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  // One byte: ASCII as is, e.g. "-" → 0x2D.
  if (u[0] < 0x80) return u[0];
  // Two bytes: five bits from the lead byte and six from the next, e.g. "×" (C3 97) → (0x03 << 6)
  // | 0x17 = 0xD7.
  if (u[0] < 0xE0) return ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
  // Three bytes: four, six and six bits, e.g. "⍳" (E2 8D B3) → 0x2000 | 0x340 | 0x33 = 0x2373.
  return ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
}

// The tables as rows, built once: keys, descriptions and pages live in the
// strings below for the life of the program.
struct Tables {
  // Moving a std::string can move its characters, since short ones live inside the object.
  // Pointers from c_str() therefore stay valid only because deque push_back leaves existing
  // elements in place.
  std::deque<std::string> text;  // owns every built string (a deque never moves them)
  // The finished tables in source order, never changed after construction. The pointers that
  // data() hands out stay valid for the program's life.
  std::vector<HelpRow> quads, sys_cmds, sc, primitives, qwi;
  // Builds all five tables at once. The naming rule runs only where a source row's page is null.
  Tables() {
    // Stores a built string and answers a pointer into the stored copy. Every generated page name
    // and every ⎕WI description goes through it.
    auto keep = [this](std::string s) -> const char* {
      text.push_back(std::move(s));
      return text.back().c_str();
    };
    for (const Source& s : kQuads) {
      // An explicit page is used as the literal itself. Otherwise is_component_file_function
      // chooses the series before the lower-cased key is appended.
      const char* page = s.page ? s.page
                                : keep((is_component_file_function(s.key) ? "ch_020_071_" : "ch_020_070_") +
                                       lower(s.key));
      quads.push_back({s.key, 0, s.description, page});
    }
    // System commands take the rule's page only when their own is null. Only CLASSES and CLEAR
    // name theirs.
    for (const Source& s : kSysCmds)
      sys_cmds.push_back({s.key, 0, s.description, s.page ? s.page : keep("ch_020_060_" + lower(s.key))});
    for (const Source& s : kSC) sc.push_back({s.key, 0, s.description, s.page});
    // Code point of the previous primitive row, 0 before the first. It is updated after every row,
    // including rows with explicit pages.
    std::uint32_t previous = 0;
    for (const Source& s : kPrimitives) {
      const std::uint32_t u = code_point(s.key);
      // The symbol converted by utf8_to_internal (host/charset.h). Only its first byte becomes the
      // row's code, and an empty conversion gives code 0.
      const std::string internal = utf8_to_internal(s.key);
      // Reading internal[0] through unsigned char keeps codes for bytes above 0x7F in 128–255
      // rather than negative.
      const std::uint32_t code = internal.empty() ? 0 : static_cast<unsigned char>(internal[0]);
      const char* page = s.page;
      if (!page) {
        char hex[16];
        // At least four uppercase hexadecimal digits, e.g. 0x2D → "002D". A 16-byte buffer holds
        // any 32-bit value.
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
        // A symbol's second row gets "_2": "-" Negate → "ch_020_020_u002D", then "-" Subtract,
        // whose previous row has the same code point → "ch_020_020_u002D_2". "-" follows "+"
        // (0x2B), so its first row gets no suffix.
        page = keep(std::string("ch_020_020_u") + hex + (u == previous ? "_2" : ""));
      }
      primitives.push_back({s.key, code, s.description, page});
      previous = u;
    }
    // Builds one ⎕WI row. The description is key plus suffix and the page is series plus the
    // lower-cased key, except where the overrides below apply.
    auto add_qwi = [&](const char* key, const char* series, const char* suffix, int digits) {
      (void)digits;
      // Default description, e.g. "Timer" + " object" → "Timer object".
      std::string description = std::string(key) + suffix;
      // Only rows added with the " object" suffix, the classes, take a description from
      // kClassDescriptions, e.g. "Chart" → "Charting object".
      for (const ClassDescription& c : kClassDescriptions)
        if (std::string(suffix) == " object" && std::string(key) == c.key) description = c.description;
      // The lowvalues row gets this fixed text in place of the generated one.
      if (std::string(key) == "lowvalues") description = "lowvalues  property";
      const char* page = nullptr;
      // Only the APL class and onAboutMenu carry explicit pages. Every other ⎕WI row follows the
      // rule, e.g. "Show" → "ch_030_040_show".
      if (std::string(key) == "APL") page = "ch_030_020_005";
      if (std::string(key) == "onAboutMenu") page = "ch_030_050_0005";
      if (!page) page = keep(series + lower(key));
      // The description is a local string, so it is always stored through keep, even when it came
      // from kClassDescriptions.
      qwi.push_back({key, 0, keep(description), page});
    };
    // The four ⎕WI lists go into one table in the order classes, properties, methods, events,
    // which is the order its rows are searched in. The table holds 54 + 261 + 91 + 55 = 461 rows.
    for (const char* k : kQwiClasses) add_qwi(k, "ch_030_020_", " object", 3);
    for (const char* k : kQwiProperties) add_qwi(k, "ch_030_030_", " property", 3);
    for (const char* k : kQwiMethods) add_qwi(k, "ch_030_040_", " method", 3);
    // events is 55, so indices 52 to 54 take the empty suffix. Their description is the bare event
    // name, e.g. "onReceive".
    const int events = static_cast<int>(std::size(kQwiEvents));
    for (int i = 0; i < events; ++i) add_qwi(kQwiEvents[i], "ch_030_050_", i >= events - 3 ? "" : " callback", 4);
  }
};

// A function-local static, built once on the first call from any of the five accessors. C++ makes
// that initialization safe even under concurrent first calls, and it is kept until program exit.
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

// Each accessor sets *count before answering the address of the rows, so count must not be null.
// Counts: 169 system functions, 46 system commands, 27 control words, 95 primitives and 461 ⎕WI
// rows.
const HelpRow* HelpQuads(int* count) {
  *count = static_cast<int>(tables().quads.size());
  return tables().quads.data();
}
const HelpRow* HelpSysCmds(int* count) {
  *count = static_cast<int>(tables().sys_cmds.size());
  return tables().sys_cmds.data();
}
const HelpRow* HelpSC(int* count) {
  *count = static_cast<int>(tables().sc.size());
  return tables().sc.data();
}
// Rows from the other four tables always have code 0. Here code holds the first byte of the
// symbol's internal form.
const HelpRow* HelpPrimitives(int* count) {
  *count = static_cast<int>(tables().primitives.size());
  return tables().primitives.data();
}
// The ⎕WI rows' keys are the string literals of the four source lists. Their descriptions and most
// of their pages live in Tables::text.
const HelpRow* HelpQwi(int* count) {
  *count = static_cast<int>(tables().qwi.size());
  return tables().qwi.data();
}

}  // namespace zema
