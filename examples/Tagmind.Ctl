; Tagmind control file of the sample system.
; Every path is relative to the directory Tagmind runs in, so a copy of this
; directory works wherever it is put (scripts/run-example.sh runs one).
sysop Sam Sysop
address 1:100/5
netmail Netmail
logfile Tagmind.Log
areasfile Areas.Bbs
; The node 1:100/7 may use Tagmind with the password SECRET.
password 1:100/7 secret 0
password 1:100/9 other 0
protect SYSOP.ONLY 10
; The text a node receives for %HELP.
helpfile Tagmind.Hlp
showfeeds
