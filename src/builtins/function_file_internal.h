// Shared between the File family's source files: the routines each file
// defines for the family's table, and the path helpers they all use.
#pragma once

#include <cstddef>

#include "builtins/builtin_table.h"
#include "builtins/function_file.h"
#include "core/load_save.h"

namespace filefamily {

// The save-area copy when there is one, else the game folder's; false (and an
// empty text) when the name is found in neither.
bool ResolveForReading(char* out, size_t size, const char* name);
// As ResolveForReading, falling back to the write path for a name found nowhere.
bool ResolveForReadingOrWriting(char* out, size_t size, const char* name);

// A copy of the text as a memory-manager block.
char* CopyText(const char* text);

// Result helpers.
void SetText(RValue& result, const char* text);

const FileFamilyHooks& Hooks();

// Per-file tables and their shut-down work.
void ClearTextTable();
void ClearBinaryTable();
void CloseTextFilesNow();
void CloseBinaryFilesNow();
void CloseIniNow();

}  // namespace filefamily

// Text files and the older single file.
BUILTIN_ROUTINE(F_FileTextOpenFromString);
BUILTIN_ROUTINE(F_FileTextOpenRead);
BUILTIN_ROUTINE(F_FileTextOpenWrite);
BUILTIN_ROUTINE(F_FileTextOpenAppend);
BUILTIN_ROUTINE(F_FileTextClose);
BUILTIN_ROUTINE(F_FileTextReadString);
BUILTIN_ROUTINE(F_FileTextReadReal);
BUILTIN_ROUTINE(F_FileTextReadln);
BUILTIN_ROUTINE(F_FileTextEof);
BUILTIN_ROUTINE(F_FileTextEoln);
BUILTIN_ROUTINE(F_FileTextWriteString);
BUILTIN_ROUTINE(F_FileTextWriteReal);
BUILTIN_ROUTINE(F_FileTextWriteln);
BUILTIN_ROUTINE(F_FileOpenRead);
BUILTIN_ROUTINE(F_FileOpenWrite);
BUILTIN_ROUTINE(F_FileOpenAppend);
BUILTIN_ROUTINE(F_FileClose);
BUILTIN_ROUTINE(F_FileReadString);
BUILTIN_ROUTINE(F_FileReadReal);
BUILTIN_ROUTINE(F_FileReadln);
BUILTIN_ROUTINE(F_FileEof);
BUILTIN_ROUTINE(F_FileWriteString);
BUILTIN_ROUTINE(F_FileWriteReal);
BUILTIN_ROUTINE(F_FileWriteln);

// Binary files.
BUILTIN_ROUTINE(F_FileBinOpen);
BUILTIN_ROUTINE(F_FileBinRewrite);
BUILTIN_ROUTINE(F_FileBinClose);
BUILTIN_ROUTINE(F_FileBinPosition);
BUILTIN_ROUTINE(F_FileBinSize);
BUILTIN_ROUTINE(F_FileBinSeek);
BUILTIN_ROUTINE(F_FileBinReadByte);
BUILTIN_ROUTINE(F_FileBinWriteByte);

// Files and folders, names, programs, parameters.
BUILTIN_ROUTINE(F_FileExists);
BUILTIN_ROUTINE(F_FileDelete);
BUILTIN_ROUTINE(F_FileRename);
BUILTIN_ROUTINE(F_FileCopy);
BUILTIN_ROUTINE(F_DirectoryExists);
BUILTIN_ROUTINE(F_DirectoryCreate);
BUILTIN_ROUTINE(F_DirectoryDestroy);
BUILTIN_ROUTINE(F_FileFindFirst);
BUILTIN_ROUTINE(F_FileFindNext);
BUILTIN_ROUTINE(F_FileFindClose);
BUILTIN_ROUTINE(F_FileAttributes);
BUILTIN_ROUTINE(F_FilenameName);
BUILTIN_ROUTINE(F_FilenamePath);
BUILTIN_ROUTINE(F_FilenameDir);
BUILTIN_ROUTINE(F_FilenameDrive);
BUILTIN_ROUTINE(F_FilenameExt);
BUILTIN_ROUTINE(F_FilenameChangeExt);
BUILTIN_ROUTINE(F_ExecuteProgram);
BUILTIN_ROUTINE(F_ExecuteShell);
BUILTIN_ROUTINE(F_ParameterCount);
BUILTIN_ROUTINE(F_ParameterString);
BUILTIN_ROUTINE(F_EnvironmentGetVariable);

// INI files and zip archives.
BUILTIN_ROUTINE(F_IniOpenFromString);
BUILTIN_ROUTINE(F_IniOpen);
BUILTIN_ROUTINE(F_IniClose);
BUILTIN_ROUTINE(F_IniReadString);
BUILTIN_ROUTINE(F_IniReadReal);
BUILTIN_ROUTINE(F_IniWriteString);
BUILTIN_ROUTINE(F_IniWriteReal);
BUILTIN_ROUTINE(F_IniKeyExists);
BUILTIN_ROUTINE(F_IniSectionExists);
BUILTIN_ROUTINE(F_IniKeyDelete);
BUILTIN_ROUTINE(F_IniSectionDelete);
BUILTIN_ROUTINE(F_ZipUnzip);
