// The ⎕WI Movie (class 10, also "Media"): a control that shows an animated
// picture file (GIF) and plays it once or in an endless loop, raising
// onStop when a running movie stops. GUI thread, like every object.
//
// The control is a QLabel showing a QMovie. The movie is read from the file
// as it plays (frames numbered from 0); how often it runs is ours, not the
// file's: once, or endlessly with `style` bit 2.
#pragma once

#include <cstdint>
#include <string>

#include <QMovie>
#include <QPointer>
#include <QTimer>

#include "wi/qwi_visctrl.h"

class QLabel;

namespace zema {

class QwiMovie : public QwiVisctrl {
 public:
  // An empty label in the parent's holder, the movie centred in it; no
  // movie loaded, style 0.
  QwiMovie(APLTask* task, std::string_view name, QwiObj* parent);
  // Stops the movie and lets it go without a signal (no onStop).
  ~QwiMovie() override;

  // Reads (others: QwiVisctrl):
  // file (18): the file name last given (loaded or not), or empty.
  // playing (27): ¯1 no movie loaded, 1 running, 0 stopped on frame 0,
  //   2 stopped on another frame.
  // style (13): the stored integer.
  // position (40): the frame shown (0 first), 0 without a movie.
  // movieref (30): the loaded movie's handle, a number of our own (never
  //   reused, never an address); 0 without a movie.
  // volume (41): the float 1.0.
  // play (276, method): ¯1 without a movie; else plays from the first
  //   frame, once, or endlessly when style bit 2 is set, and answers 1.
  // rewind (278): the next play starts at the first frame (it always
  //   does); a running movie keeps running.
  // stop (281): stops a running movie (onStop).
  // preview (289), poster (290): the same as stop.
  // The methods answer an empty matrix unless said otherwise.
  int GetProperty(int id, void* result, int size) override;
  // Writes (others: QwiVisctrl):
  // file (18): an empty text (or empty vector of any type) asks for a file
  //   with the open-file dialog (RunModal): cancelled, nothing changes and
  //   the answer is 0. Other text of any length (the text reader's kDomainError, kRankError
  //   or kLengthError; kFileIoError no memory) names the file to load at once, stopped on its
  //   first frame; the movie before goes (no onStop). A file that is
  //   missing, no regular file (nothing waits on a pipe) or whose first
  //   frame cannot be read is taken all the same: `file` reads its name,
  //   and no movie is loaded (`playing` ¯1, `play` ¯1, `movieref` 0).
  // style (13): one integer (else kDomainError), stored. volume (41): one
  // number from ¯1 to 1 (get_n_floats' kRankError and kLengthError; none,
  //   one outside, or not numeric 12), taken and ignored.
  // playing, position, movieref: kDomainError (the base's).
  int SetProperty(int id, const void* value) override;
  void ValidForClass(QwiValidFlags& flags) override;
  // file, playing, style, position, movieref; rewind, play, stop, poster,
  // preview; onStop. Withdraws font (volume is answered but not listed).
  static void ValidAtThisLevel(QwiValidFlags& flags);
  // Every event goes to QwiVisctrl; onStop is always connected.
  void HookCallback(int event) override;
  // A running movie stopped (its one run ended, the program stopped it, or
  // its file could be read no further): onStop (21) with 0 0 0 0.
  virtual void OnStopHandler();

  QLabel* label() const;
  // The movie loaded, or null.
  QMovie* movie() const { return movie_; }

 private:
  // Drops the movie loaded and loads the file `name` (host characters),
  // which becomes the file name: a file that cannot be loaded leaves no
  // movie. 0, or kFileIoError without a label (nothing changed).
  int Load(const std::string& name);
  // Plays the loaded movie from its first frame.
  void Play();
  // Stops a running movie; raises onStop when it was running.
  void Stop();
  // Frame `frame` is now shown: ends a single run after its last frame.
  void FrameShown(int frame);
  // The movie ran out of frames (or could read no more): runs again when
  // endless, else ends.
  void Finished();

  QPointer<QMovie> movie_;  // a child of the label
  QTimer end_timer_;        // the last frame's time of a single run
  std::string file_;        // host characters
  std::int32_t style_ = 0;
  std::int32_t movie_ref_ = 0;
  bool running_ = false;
  bool endless_ = false;
  int frames_this_start_ = 0;     // frames shown since the last (re)start
};

}  // namespace zema
