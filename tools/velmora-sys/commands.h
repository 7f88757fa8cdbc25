#pragma once
// The commands of velmora-sys. Each gets argv[0] = its own name ("reg") and
// the arguments after it, and returns the process exit code (0 success, 1 bad
// input or failure, with one line on stderr).

int RegCommand(int argc, char** argv);
int PathCommand(int argc, char** argv);
int DrivesCommand(int argc, char** argv);
