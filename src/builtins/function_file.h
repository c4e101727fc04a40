// The File family: text files (file_text_* and the older single file_*),
// binary files, the file system, file names, other programs, command-line
// words and environment, INI files and zip archives. Every name a game
// passes goes through the save-area rules: files are read from the save area
// before the game's folder and written only into the save area.
#pragma once

#include <string>
#include <vector>

// Services of the runner that the family reaches through pointers, since
// the runner library sits above this one. Each may be null.
struct FileFamilyHooks {
    // Unpacks an archive into a folder; the number of entries in the
    // archive, 0 when it cannot be opened.
    int (*unzip)(const char* archivePath, const char* folderPath) = nullptr;
    // The program's command-line words, the program itself first.
    const std::vector<std::string>* (*commandWords)() = nullptr;
};
// Installs the hooks; returns the previous set.
FileFamilyHooks File_SetHooks(const FileFamilyHooks& hooks);

// Clears the text and binary file tables, then registers the family's names
// from file_bin_open to http_request, in the order that fixes their indices.
void File_RegisterFunctions();
// The family's names after the JSON pair: zip_unzip.
void File_RegisterZipFunctions();

// Creates the folder of a file path (the text before its last '\', else its
// last '/') with all missing parents; a path without a separator does nothing.
void Directory_CreateForFile(const char* path);

// At shut-down: binary files still open are written and closed, the slots'
// names freed, the search list emptied.
void Files_CloseAll();
// At shut-down: text files, the single older file and the current INI file
// still open are written (when opened for writing) and closed, so nothing
// the game wrote is lost.
void File_CloseTextFiles();
