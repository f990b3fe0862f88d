// The standard streams of a command-line program: whether a stream is a
// terminal, human-readable text written so that the terminal shows it right,
// standard input and output kept byte-exact, and the program's arguments as
// UTF-8 texts. Nothing here owns state beyond the process's own streams.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace zk::os {

// Whether the stream is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE* Stream);

// Writes human-readable UTF-8 text. A terminal gets it in the form it shows
// (on Windows: as UTF-16 through the console, so that any console code page
// shows Chinese right); anything else (a file, a pipe) gets the UTF-8 bytes.
// Returns false when the text could not be written.
bool WriteText(std::FILE* Stream, std::string_view Utf8);

// Puts standard input and output into the byte-exact mode that binary data
// needs (no line-end translation). Call once at the start of the program.
void PrepareStandardStreams();

// The program's arguments after its own name (argv[1..]) as UTF-8 texts. On
// Windows they come from the process's UTF-16 command line, since the narrow
// argv loses what the system's code page cannot hold. Raises zk::Exception
// when an argument is no valid text.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace zk::os
