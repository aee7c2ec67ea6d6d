// Given to every test program of the Windows build: setenv and unsetenv, which tests
// written on Linux use to prepare their environment, over the C runtime's environment
// (values in UTF-8, passed on to child processes).
#pragma once

int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
