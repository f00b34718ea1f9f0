#pragma once

// Settings writes off the calling thread. Settings writers on the interface
// thread would each wait for the disk sync of their file; with write-behind
// on, IniFile::updateFile() hands the finished text to one writer thread and
// returns at once (false only when the file's folder takes no file; a later
// failure is logged and reported by flushIniWrites()). A newer text of a file
// replaces one still waiting. A load of a file whose text waits (or is being
// written) reads that text, so reading, changing and writing a file again
// loses nothing. The program turns it on at its start and flushes before it
// says it closed.

namespace lv {

void setIniWriteBehind(bool on); // turning it off flushes
bool iniWriteBehind();
// Returns once every queued text is on disk (complete and synced); false
// when a write since the last flush failed.
bool flushIniWrites();

} // namespace lv
