@ECHO OFF
REM dosdemo needs corelib: say so unless its LSM is there.
IF EXIST %DOSDIR%\APPINFO\CORELIB.LSM GOTO END
ECHO corelib> %DOSDIR%\PACKAGES\DOSDEMO\NEEDS.TXT
:END
