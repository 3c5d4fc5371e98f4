// The widget tests drive the window against the same fake meter as the link tests. That source
// lives with the link tests, which build into another executable, so it is compiled here once
// for every widget test that needs it.
#include "link/fake_meter.cpp"  // NOLINT(bugprone-suspicious-include)
