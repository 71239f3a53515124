// Watch expressions, for the remote debugger link and the debug window.
#pragma once

class CObjInstance;
struct ScriptValue;

// Compiles `text` as an expression under `compileName` and runs it with
// `instance` as self and other, with error dialogs and "ERROR!!!" lines
// off. False, with the result the string "Unable to evaluate", when it does
// not compile or its run raises an error.
bool Debug_EvaluateText(const char* text, const char* compileName, CObjInstance* instance, ScriptValue* result);
