// AfxFileNames: the rules that turn an open-file dialog's file-name text and
// folder into the files they name, and chosen files back into the dialog's
// two texts, its file-name text and its result, with the size the result
// needs. CFileDialog writes the texts with them; CMultiFileDialog reads them
// back. Standard C++ and POSIX only.
//
// The forms:
// - A name is relative to the folder, or an absolute path ("/..."); a
//   relative one may lead into subfolders or up ("../").
// - The file-name text: one name as it stands, or several, each in quotation
//   marks with one blank after each (Win32's form; Qt's own text has no blank
//   after the last, and reads the same).
// - The result, the form the dialog writes into OPENFILENAME::lpstrFile: one
//   file as its full path and a terminator; several as the folder and a
//   terminator, each name and a terminator, and a closing terminator.
// A name may hold quotation marks itself, as Linux allows, so that a text's
// quotation marks do not always tell where its names end: where they do
// not, the files that exist decide (see Read).
//
// Every pass over a text is a loop; nothing here costs stack per name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class AfxFileNames
{
public:
    // The names of a file-name text. A text without quotation marks is one
    // name. One with them is the one name it spells where a file has that
    // name; else, where it is a quoted list, the list split at separators
    // (quotation mark, blank, quotation mark) so that every name is an
    // existing file's, the earliest separators tried first; else its Pieces,
    // as for a text still being typed.
    static std::vector<std::string> Read(const std::string& text, const std::string& folder);

    // The names between quotation marks, empty ones left out, or the whole
    // text when it has none: how Qt's dialog reads a text, files or not.
    static std::vector<std::string> Pieces(const std::string& text);

    // The file-name text of names, in Win32's form.
    static std::string Write(const std::vector<std::string>& names);

    // How the result names the file at path: the part below folder where
    // the path lies in it, else the path as it stands.
    static std::string NameIn(const std::string& folder, const std::string& path);

    // A name's full path: the name itself when it is absolute, else the
    // folder, a "/" unless the folder ends in one, and the name.
    static std::string PathOf(const std::string& folder, const std::string& name);

    // The result for names in folder, terminators included; empty for none.
    static std::string Result(const std::string& folder, const std::vector<std::string>& names);
    // Its size in bytes: what the result buffer must hold.
    static size_t ResultSize(const std::string& folder, const std::vector<std::string>& names);
};
