@ECHO OFF
ECHO Hello from Corvane!
