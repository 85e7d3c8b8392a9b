#pragma once

// Low::Named needs the high folder, so diviva/high/named.cpp defines it.
class Low
{
public:
    void Own();
    void Named();
    void Stray();
};

// LowNamedHook needs the high folder, so diviva/high/named.cpp defines it.
void LowNamedHook();
void LowStrayHook(int value);
int LowOwnFunction();
