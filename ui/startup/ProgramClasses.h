#pragma once
// The program's own classes, registered with the kit under their XML names at start-up in two
// runs: the first four before the web view engine starts, the rest after it.

// Each returns how many classes it registered (a name already known keeps its first factory).
int RegisterProgramClassesBeforeWebEngine();
int RegisterProgramClassesAfterWebEngine();
