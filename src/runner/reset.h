// The one way back to a fresh process's state: each subsystem's own reset,
// in the order the shutdown takes them apart.
#pragma once

// Every subsystem's game state back to a fresh process's: the audio device
// closes before the sounds go, request workers stop before their records,
// the records before the data structures. Kept: the function registry and
// the built-in variable table (owned by their start-up steps), the variable
// names (live for the process), the command-line switches, the consoles'
// files, the error state the exit status is read from, and the sprites,
// backgrounds, fonts and textures the graphics device holds (freed by its
// own stop).
void Runner_ResetState();
