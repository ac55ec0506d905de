@ECHO OFF
REM Writes greet's settings beside the system.
ECHO greet: writing %DOSDIR%\greet.cfg
ECHO greeting=Hello from Corvane! > %DOSDIR%\greet.cfg
