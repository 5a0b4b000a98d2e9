// The system-function handlers, as the dispatch table names
// them. Each pushes its result (push_result) or raises an APL error.
#pragma once

#include "interpreter/sysfns/dispatch.h"
#include "interpreter/sysfns/overlays.h"  // sfov_dyadic: ⎕OV and dyadic ⎕1421

namespace zema {

// ---- niladic: state and accounting queries, the clock (queries.cpp) ----
void sflc(Ws ws);     // ⎕LC
void sfts(Ws ws);     // ⎕TS
void sfai(Ws ws);     // ⎕AI
void sful(Ws ws);     // ⎕UL
void sfid(Ws ws);     // ⎕ID
void sfwa(Ws ws);     // ⎕WA
void sftt(Ws ws);     // ⎕TT
void sfler(Ws ws);    // ⎕LER
void sfcl(Ws ws);     // ⎕CL
void sfet(Ws ws);     // ⎕ET
void sfwssize(Ws ws); // ⎕WSSIZE
void sfsymb(Ws ws);   // ⎕SYMB

// ---- niladic: character and name constants (queries.cpp) ----
void sfav(Ws ws);     // ⎕AV
void sfa(Ws ws);      // ⎕A
void sfau(Ws ws);     // ⎕a
void sfb(Ws ws);      // ⎕B
void sfbu(Ws ws);     // ⎕b
void sf_c(Ws ws);     // ⎕C
void sfd(Ws ws);      // ⎕D
void sfi(Ws ws);      // ⎕I
void sfiu(Ws ws);     // ⎕i
void sfl(Ws ws);      // ⎕L
void sfr(Ws ws);      // ⎕R
void sft(Ws ws);      // ⎕T
void sfn(Ws ws);      // ⎕N
void sfyu(Ws ws);     // ⎕y
void sfw(Ws ws);      // ⎕W
void sfm(Ws ws);      // ⎕M
void sftc(Ws ws);     // ⎕TC
void sftcbel(Ws ws);  // ⎕TCBEL
void sftcbs(Ws ws);   // ⎕TCBS
void sftcdel(Ws ws);  // ⎕TCDEL
void sftcesc(Ws ws);  // ⎕TCESC
void sftcff(Ws ws);   // ⎕TCFF
void sftclf(Ws ws);   // ⎕TCLF
void sftcnl(Ws ws);   // ⎕TCNL
void sftcnul(Ws ws);  // ⎕TCNUL
void sftcht(Ws ws);   // ⎕TCHT

// ---- characters and numbers (char_codes.cpp) ----
// ⎕AF: a character argument gives its internal codes (0–255, the positions
// in ⎕AV) in its shape; a numeric one of whole numbers 0–255 the characters
// (DOMAIN ERROR for any other number, a non-integral one among them).
void sfaf_monadic(SfArg right, Ws ws);
// ⎕UCS: a character argument gives its Unicode code points; a numeric one
// of whole numbers (else DOMAIN ERROR) the character of each code point,
// '?' for one outside 0–65535 or without a character here.
void sfucs_monadic(SfArg right, Ws ws);

// ---- string search and replace (string_search.cpp) ----
// ⎕SS: searches text for a pattern or a list of patterns, plainly (mode 0)
// or by regular expression (modes 1 and 2), and answers the positions
// (mode 1 also the lengths), the matched texts (mode 2) or, given
// replacements, the text with every match replaced. The left argument is
// the mode, or the mode and the flags (monadic: plain with overlapping
// matches); the right one text, patterns and optionally replacements.
void qss_monadic(SfArg right, Ws ws);
void qss_dyadic(SfArg left, SfArg right, Ws ws);
// ---- delimited vectors and padded matrices (box.cpp) ----
// ⎕BOX R: a scalar or vector R is cut at each delimiter into the rows of a
// matrix as wide as the longest segment, padded on the right with the fill
// (an empty R gives a 1 by 0 matrix); a matrix R has each row trimmed of
// its trailing fill and the rows joined with one delimiter between them.
// The delimiter and the fill are the blank for characters, 0 for numbers.
// L ⎕BOX R takes them from L (rank 1 at most, else RANK ERROR; 2 elements
// at most, else LENGTH ERROR; an empty L is the monadic form): the
// delimiter, then the fill (default as above); L and R both characters or
// both numbers (DOMAIN ERROR). Numbers compare within ⎕CT and the result
// takes the wider numeric type of L and R. RANK ERROR beyond a matrix;
// WS FULL when the result does not fit.
void sfbox_monadic(SfArg right, Ws ws);
void sfbox_dyadic(SfArg left, SfArg right, Ws ws);

// ---- the host-facing functions that stay inside (host_facing.cpp) ----
// ⎕DISPLAY R: the boxed display of R (output/boxed_display.h) as a
// character matrix; R may be nested and hold references. Compacts the
// heap; WS FULL when the picture does not fit in the free space.
void sfdisplay_monadic(SfArg right, Ws ws);
// ⎕VI R and ⎕FI R: R a character scalar or vector (DOMAIN, RANK ERROR) cut
// into fields, the runs of characters other than blank and tab; a field is
// valid when it is one number as a literal writes it ([¯]digits[.digits]
// [E[¯]digits]) from its first character to its last. ⎕VI: a boolean per
// field, 1 where valid. ⎕FI: the value of each valid field, 0 for an
// invalid one: integers, or floats when a valid field has a point, an
// exponent or a value beyond the integer range. WS FULL without room.
void sfvi_monadic(SfArg right, Ws ws);
void sffi_monadic(SfArg right, Ws ws);
// D ⎕TR R: the characters of R translated from the display font's codes to
// the internal ones (D 1) or back (D ¯1), in R's shape. D one number
// (DOMAIN, LENGTH ERROR), 1 or ¯1 (DOMAIN ERROR). A numeric R gives the
// translation of the characters whose internal codes its elements are
// (whole numbers 0-255, else DOMAIN ERROR).
void sftr_dyadic(SfArg left, SfArg right, Ws ws);
// ---- data representation (data_representation.cpp) ----
// Monadic: the array's code as an integer scalar: 1 boolean, 2 integer,
// 3 float, 4 character, 5 an overlay (overlays.h), 6 nested, 7 object
// references. Dyadic: the simple right argument's bytes along its last axis
// read again as elements of the type the left argument's code names (with
// an element width and a byte order); DOMAIN, RANK, LENGTH ERROR for
// arguments it refuses, WS FULL when the result does not fit.
void sfdr_monadic(SfArg right, Ws ws);
void sfdr_dyadic(SfArg left, SfArg right, Ws ws);

// ---- database requests (sql.cpp) ----
// ⎕SQL: a request (a command word alone, or a nested vector of the command
// and its arguments) for the tie number on the left (monadic: 0), answered
// by the host's driver bridge (host/sql_bridge.h). DOMAIN ERROR for a left
// argument that is no integer or a right one that is neither text nor
// nested; LENGTH ERROR for a left of more than one element or a nested
// right of fewer than two items; RANK ERROR for a nested right that is no
// vector; the bridge's and the driver's codes as their APL errors, after
// the driver's message.
void sfsql_monadic(SfArg right, Ws ws);
void sfsql_dyadic(SfArg left, SfArg right, Ws ws);

// ---- errors chosen by the program, the last error's message (error_signals.cpp) ----
void sfem(Ws ws);                                      // ⎕EM
// The last error's message as one character vector, its lines separated
// by carriage returns; empty when none is kept.
void sferm(Ws ws);                                     // ⎕ERM
void quades_monadic(SfArg right, Ws ws);               // ⎕ES
void quades_dyadic(SfArg left, SfArg right, Ws ws);    // message ⎕ES ⎕ET pair
void qers_monadic(SfArg right, Ws ws);                 // ⎕ERS
void qers_dyadic(SfArg left, SfArg right, Ws ws);      // message ⎕ERS error number

// ---- text run under error control (evaluation_calls.cpp) ----
void quadea_dyadic(SfArg left, SfArg right, Ws ws);    // alternative ⎕EA text
void quadec_monadic(SfArg right, Ws ws);               // ⎕EC text
// ---- ⎕FMT (quad_fmt.cpp) ----
void qfmt_dyadic(SfArg left, SfArg right, Ws ws);      // format ⎕FMT array
// ---- the error-trap line (error_trap.cpp) ----
void sferx_monadic(SfArg right, Ws ws);                // ⎕ERX
// ---- stop and trace marks on a function's lines (stop_trace.cpp) ----
// Monadic: the numbers of the lines of the named function that carry the
// mark, ascending. Dyadic: the mark set on exactly the lines numbered in
// the left argument (0 and numbers past the last line ignored; nothing
// changes in a locked function), then the monadic result. DOMAIN ERROR for
// a name of no defined function and a number that is not a non-negative
// integer; RANK ERROR for a left argument above rank 1.
void sfst_monadic(SfArg right, Ws ws);                 // ⎕STOP name
void sfst_dyadic(SfArg left, SfArg right, Ws ws);      // lines ⎕STOP name
void sftrace_monadic(SfArg right, Ws ws);              // ⎕TRACE name
void sftrace_dyadic(SfArg left, SfArg right, Ws ws);   // lines ⎕TRACE name

// ---- functions of the support layer (host_calls.cpp) ----
void sfhc_monadic(SfArg right, Ws ws);                 // ⎕HC
void sfdl_monadic(SfArg right, Ws ws);                 // ⎕DL
void qmt_monadic(SfArg right, Ws ws);                  // ⎕MOUNT
void sfhost_monadic(SfArg right, Ws ws);               // ⎕HOST
void sfhost_dyadic(SfArg left, SfArg right, Ws ws);    // time limit ⎕HOST command
// ⎕EDIT name, option ⎕EDIT name (0–2; DOMAIN, RANK ERRORs): the host's
// editor opens on the name; a 0 × 0 character matrix, or the error the
// host answers.
void sfedit_monadic(SfArg right, Ws ws);
void sfedit_dyadic(SfArg left, SfArg right, Ws ws);
// ⎕CHART data, keywords ⎕CHART data: the host's quick chart shows the
// data (a named variable's value captioned with its name) with the
// keywords; its refusal is raised as the error it answers (DOMAIN ERROR
// for data no chart can show or a bad keyword, FILE I/O ERROR without a
// session window). The result is an empty integer vector not displayed.
void sfchart_monadic(SfArg right, Ws ws);
void sfchart_dyadic(SfArg left, SfArg right, Ws ws);

// ---- blanks deleted, storage dumped (blanks_and_dump.cpp) ----
// ⎕DBR: the text (rank 0 or 1) as a vector without its leading and
// trailing blanks, the blanks after each delimiter and the blanks before
// a delimiter other than the blank; runs of blanks elsewhere are kept,
// those between words of a blank delimiter cut to one. The delimiters are
// the left argument's characters (rank 0 or 1, no character twice: DOMAIN
// ERROR), the blank alone when it is empty or absent. Only code 0x20 is a
// blank. Compacts; WS FULL when fewer than 300 bytes are free or the
// result would leave fewer than 274.
void qdbr_monadic(SfArg right, Ws ws);                 // ⎕DBR text
void qdbr_dyadic(SfArg left, SfArg right, Ws ws);      // delimiters ⎕DBR text
// ⎕1421: the bytes of the argument's object in storage order (flag bytes,
// size, type, shape, data), each 4 as 8 hexadecimal digits followed by a
// blank, or by a carriage return after every eighth group.
void q1421_monadic(SfArg right, Ws ws);

// ---- configuration and the session cursor (configuration_and_cursor.cpp) ----
// item ⎕CONF value: the item's previous setting, the new one set. Items 0-2
// a 128-character table, 3 a boolean, 4 a character (kept nowhere, given
// back); 5 attention on or off; 6 date format, time format and flag (the
// header's terminal-format word and the support layer's copy); 7 the
// configured workspace size; 8 the data-space name; 9 the integrity
// check's switch. Item numbers outside 0-9 DOMAIN ERROR.
void qconf_dyadic(SfArg left, SfArg right, Ws ws);
// ⎕CC: a text (rank 0 or 1) goes to the session as one line; numbers (at
// most 50) are requests in order: ¯1 waits for a key (its character is
// the result), 20 gives line, column and width of the session cursor, 0 L
// C moves the cursor, a positive code is the session's cursor control; a
// session's failure code is raised as its error. Otherwise the result is
// an empty vector not displayed.
void qcc_monadic(SfArg right, Ws ws);
// ---- foreign file formats (import_export.cpp) ----
void sfimport_monadic(SfArg right, Ws ws);             // ⎕IMPORT file or ⎕IMPORT file type
void sfexport_dyadic(SfArg left, SfArg right, Ws ws);  // array ⎕EXPORT file (or file type)

// ---- the function keys (pf_keys.cpp) ----
void sfpfkeys_monadic(SfArg right, Ws ws);             // ⎕PFKEY key
void sfpfkeys_dyadic(SfArg left, SfArg right, Ws ws);  // text ⎕PFKEY key

// ---- defined functions as text, erasure (definitions.cpp) ----
void sffx_monadic(SfArg right, Ws ws);                 // ⎕FX lines
void sffx_dyadic(SfArg left, SfArg right, Ws ws);      // lock ⎕FX lines
void sfcr_monadic(SfArg right, Ws ws);                 // ⎕CR name
void sfcr_dyadic(SfArg left, SfArg right, Ws ws);      // form ⎕CR name
void sfex_monadic(SfArg right, Ws ws);                 // ⎕EX names
void sfna_monadic(SfArg right, Ws ws);                 // ⎕NA description
void sfna_dyadic(SfArg left, SfArg right, Ws ws);      // name ⎕NA description

// ---- names and their classes (name_queries.cpp) ----
void sfnc_monadic(SfArg right, Ws ws);                 // ⎕NC names
void sfnl_monadic(SfArg right, Ws ws);                 // ⎕NL classes
void sfnl_dyadic(SfArg left, SfArg right, Ws ws);      // letters ⎕NL classes
void sfat_dyadic(SfArg left, SfArg right, Ws ws);      // set ⎕AT names

// ---- component files (component_files.cpp) ----
// Component files tied to numbers through the task's component-file
// session (component_files.h); a store failure raised by flerr.
void sffcreate_dyadic(SfArg left, SfArg right, Ws ws);   // name ⎕FCREATE tie
void sfftie_dyadic(SfArg left, SfArg right, Ws ws);      // name ⎕FTIE tie [pass]
void sffstie_dyadic(SfArg left, SfArg right, Ws ws);     // name ⎕FSTIE tie [pass]
void sffuntie_monadic(SfArg right, Ws ws);               // ⎕FUNTIE ties
void sffread_monadic(SfArg right, Ws ws);                // ⎕FREAD tie component [pass]
void sffwrite_dyadic(SfArg left, SfArg right, Ws ws);    // array ⎕FWRITE tie component [pass]
void sffappend_dyadic(SfArg left, SfArg right, Ws ws);   // array ⎕FAPPEND tie [pass]
void sffreplace_dyadic(SfArg left, SfArg right, Ws ws);  // array ⎕FREPLACE tie component [pass]
void sffdelete_monadic(SfArg right, Ws ws);              // ⎕FDELETE tie component [pass]
void sffdrop_monadic(SfArg right, Ws ws);                // ⎕FDROP tie count [pass]
void sffsize_monadic(SfArg right, Ws ws);                // ⎕FSIZE tie [pass]
void sffrdfi_monadic(SfArg right, Ws ws);                // ⎕FRDFI tie [pass]
void sffrdci_monadic(SfArg right, Ws ws);                // ⎕FRDCI tie component [pass]
void sffcsize_monadic(SfArg right, Ws ws);               // ⎕FCSIZE tie component [pass]
void sffresize_dyadic(SfArg left, SfArg right, Ws ws);   // size ⎕FRESIZE tie [pass]
void sffrdac_monadic(SfArg right, Ws ws);                // ⎕FRDAC tie [pass]
void sffstac_dyadic(SfArg left, SfArg right, Ws ws);     // matrix ⎕FSTAC tie [pass]
void sffdup_dyadic(SfArg left, SfArg right, Ws ws);      // name ⎕FDUP tie [pass]
void sfferase_monadic(SfArg right, Ws ws);               // ⎕FERASE name
void sfferase_dyadic(SfArg left, SfArg right, Ws ws);    // name ⎕FERASE tie
void sffrename_dyadic(SfArg left, SfArg right, Ws ws);   // new ⎕FRENAME tie or old name
void sffhold_monadic(SfArg right, Ws ws);                // ⎕FHOLD ties, or ties and passnumbers
void sfflib_monadic(SfArg right, Ws ws);                 // ⎕FLIB library or directory
void sffnums(Ws ws);                                     // ⎕FNUMS
void sffnames(Ws ws);                                    // ⎕FNAMES
void sfferror(Ws ws);                                    // ⎕FERROR

// ---- native files (native_files.cpp) ----
// Host files tied to numbers through the task's native-file layer
// (files/native_files.h), data converted by the codes of
// native_conversion.h. A layer failure is FILE I/O ERROR, its text (which
// ⎕NERROR then gives) shown first unless an error trap is set; lack of
// room WS FULL; wrong arguments DOMAIN, RANK or LENGTH ERROR. The functions
// that give nothing give a 0 by 0 character matrix.
void sfnappend_dyadic(SfArg left, SfArg right, Ws ws);   // data ⎕NAPPEND tie [code]
void sfnwrite_dyadic(SfArg left, SfArg right, Ws ws);    // data ⎕NWRITE tie [code [offset]]
void sfnreplace_dyadic(SfArg left, SfArg right, Ws ws);  // data ⎕NREPLACE tie [offset [code]]
void sfncreate_dyadic(SfArg left, SfArg right, Ws ws);   // name ⎕NCREATE tie [permission]
void sfntie_dyadic(SfArg left, SfArg right, Ws ws);      // name ⎕NTIE tie [mode [flag]]
void sfnuntie_monadic(SfArg right, Ws ws);               // ⎕NUNTIE ties
void sfnerase_monadic(SfArg right, Ws ws);               // ⎕NERASE name
void sfnerase_dyadic(SfArg left, SfArg right, Ws ws);    // name ⎕NERASE tie
void sfnrename_dyadic(SfArg left, SfArg right, Ws ws);   // new ⎕NRENAME old name or tie
void sfnresize_dyadic(SfArg left, SfArg right, Ws ws);   // size ⎕NRESIZE tie
void sfnsize_monadic(SfArg right, Ws ws);                // ⎕NSIZE tie (a float from 2 GiB on)
void sfnread_monadic(SfArg right, Ws ws);                // ⎕NREAD tie [code [count [offset]]]
void sfnlock_monadic(SfArg right, Ws ws);                // ⎕NLOCK tie type [length [start [time-out]]]
void sfntype_monadic(SfArg right, Ws ws);                // ⎕NTYPE name or tie
void sfntype_dyadic(SfArg left, SfArg right, Ws ws);     // (type creator) ⎕NTYPE name or tie
void sfnnames(Ws ws);                                    // ⎕NNAMES
void sfnnums(Ws ws);                                     // ⎕NNUMS
void sfnerror(Ws ws);                                    // ⎕NERROR

// ---- transfer form (transfer_form.cpp) ----
void sftf_dyadic(SfArg left, SfArg right, Ws ws);      // form ⎕TF text

// ---- classes from workspace names (ic.cpp) ----
// Moves the functions, operators and variables R names into the class L
// names ("Class" or "Class>Parent"), made when new; answers one boolean
// per name, 1 where it was taken.
void sfic_dyadic(SfArg left, SfArg right, Ws ws);      // class ⎕IC names

// ---- the state indicator and the clock as text (niladic.cpp) ----
void sfsi(Ws ws);                                      // ⎕SI
void sftime(Ws ws);                                    // ⎕TIME

// ---- objects (objects.cpp) ----
void sfnew_monadic(SfArg right, Ws ws);               // ⎕NEW class
void sfnew_dyadic(SfArg left, SfArg right, Ws ws);    // architecture ⎕NEW class

// ---- ⎕WI requests and events (window_events.cpp) ----
// Requests travel over the services channel (host/services_channel.h) to
// the task's ⎕WI system; without one every request fails as the channel
// answers. The replies are adopted as results by sfwi_fixup.
//
// ⎕WI R: a property name (text) is read (reply: its value); a nested
// vector (a scalar counts as one item; RANK ERROR beyond a vector, LENGTH
// ERROR under 2 items) names a property or method by its first item and
// gives the value: item 2 alone when there are 2 items and the first is
// not Set; for Create or New (any case) item 2 then each later item's
// pair (its first item, then its second, or the vector of the rest when
// it has more; DOMAIN ERROR when an item is no nested vector of 2 or
// more); for Set each pair from item 2; else items 2 to n. The reply of
// that write is the result. Any other R is DOMAIN ERROR. L ⎕WI R first
// names the object L (compacting the workspace). May compact; WS FULL.
void sfwi_monadic(SfArg right, Ws ws);
void sfwi_dyadic(SfArg left, SfArg right, Ws ws);
// Raises the channel's failure `code`: 4 WS FULL, 12 DOMAIN, 16 RANK, 20
// LENGTH ERROR; any other code with ⎕ET 0 1.
[[noreturn]] void sfwi_error(int code, Ws ws);
// Makes the reply the host wrote at the heap top within `room` the result
// on the stack (`quiet`: not displayed); a nested reply whose items are
// all simple scalars becomes the simple array of their kind.
void sfwi_fixup(std::int32_t room, Ws ws, bool quiet = false);
// ⎕WE R waits for ⎕WI events: R a number of seconds (negative: no limit;
// 0: look once; RANK ERROR for more than one element; DOMAIN ERROR beyond
// 2147483 seconds), or a window's name (waits while it is visible). A
// reference is DOMAIN ERROR (no ⎕WI instances exist here). Events with a
// callback expression have it run as a statement of its own (the callback
// flag in the task's hostVars 1 meanwhile, −1 while waiting); the first
// event without one is the result, its 9 integers; an empty vector when
// the time runs out, the window goes or an attention was noted during the
// statement; INTERRUPT for an attention that interrupts. A failed read of
// the queue is DOMAIN ERROR, a reply of an unknown kind NONCE ERROR.
// L ⎕WE R (L one number: DOMAIN, LENGTH ERROR): a non-zero L first
// discards the queued events.
void sfwe_monadic(SfArg right, Ws ws);
void sfwe_dyadic(SfArg left, SfArg right, Ws ws);
// The wait, with ⎕WE's frame (a value entry holding the time-out word) on
// top of its call's entries: ends with the result in the frame's place,
// or with a callback set to run above the frame. Answers state 2.
int sfwe_wait(Ws ws);
// The end of a callback (the session installs it as the engine's
// continuation, set_window_callback_return): drops the callback's text
// from above the frame and waits again. Answers state 2.
int sfwe_return(Ws ws);
// An error closed a ⎕WE callback's level: the callback state stays as the
// callback set it, unless that ⎕WE waited inside a callback, whose state
// comes back.
void sfwe_abandoned(Ws ws);
// Milliseconds since the session began.
std::uint32_t sfwe_get_ms(Ws ws);
// ⎕EV: the record of the event whose callback runs (the last one taken).
void sfev(Ws ws);
// While a callback of a ⎕WI event runs: ⎕WSELF the object's full name,
// ⎕WARG (⎕EVA) the event's value, ⎕EVN its name, ⎕EVT a reference to the
// object (⎕NULL: no ⎕WI instances exist here). Otherwise an empty text,
// an empty numeric vector, an empty text and ⎕NULL. ⎕WARG, ⎕EVN and ⎕EVT
// first compact the heap and need 256 free bytes (WS FULL), in a callback
// or not.
void sfwself(Ws ws);
void sfwarg(Ws ws);
void sfevn(Ws ws);
void sfevt(Ws ws);

// ---- shared variables (shared_variables.cpp) ----
void qsvo_monadic(SfArg right, Ws ws);              // ⎕SVO names: degrees of coupling
void qsvo_dyadic(SfArg left, SfArg right, Ws ws);   // processors ⎕SVO names: offers
void qsvr_monadic(SfArg right, Ws ws);              // ⎕SVR names: retracts
void qsvc_monadic(SfArg right, Ws ws);              // ⎕SVC names: access control
void qsvc_dyadic(SfArg left, SfArg right, Ws ws);   // controls ⎕SVC names
void qsvq_monadic(SfArg right, Ws ws);              // ⎕SVQ processor or ⍬

}  // namespace zema
