// MP3 music of the older sound layer through the media command interpreter:
// one file open at a time under the alias MediaFile<n>, n counting up.
#pragma once

// Opens the name (from the game's folder unless it begins with a slash or
// backslash), plays it once or looping, and sets its volume. Failures are
// logged and the sequence goes on.
void Mp3_Play(const char* name, bool loop, float volume);
// volume x 1000 as the file's volume; nothing while no file is open.
void Mp3_SetVolume(float volume);
// Playing or paused.
bool Mp3_IsActive();
bool Mp3_IsPlaying();
// Seeks to the start, stops and closes an active file; the counter goes back
// to 0. A file that finished by itself stays open.
void Mp3_Stop();
// The number in the alias of the file opened last (0: none).
int Mp3_AliasCounter();
