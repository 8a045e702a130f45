// urdfdom leaves the links and joints of a robot it refuses (a missing link, a cycle) behind:
// a few hundred bytes per refused file, inside the library. The leak checker of the sanitized
// builds is told so; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:liburdfdom_model.so\n"; }
