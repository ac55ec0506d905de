@ECHO OFF
ECHO greet: removing %DOSDIR%\greet.cfg
DEL %DOSDIR%\greet.cfg
