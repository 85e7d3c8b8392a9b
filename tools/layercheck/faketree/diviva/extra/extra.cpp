// Defines one global int, zero at start-up, and includes nothing.
int x;
