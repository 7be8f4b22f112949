; Tagmind control file of a system whose tosser is crashmail (CrashMail II):
; the areas and the nodes they go to are crashmail's own configuration file
; (crashmail.prefs in this directory is an example), not an Areas.Bbs.
sysop Sam Sysop
address 1:100/5
; crashmail tosses the netmail for Tagmind into its NETMAIL area, and
; exports Tagmind's replies from there with SCAN.
netmail /var/spool/ftn/msg/netmail
logfile /var/log/ftn/tagmind.log
; The run lock, the journal and the MSGID serial: not beside crashmail.prefs.
statedir /var/lib/tagmind
; The area database: the AREA blocks of crashmail.prefs. A subscription adds
; the node to the area's EXPORT line there, an unsubscription takes it off;
; the rest of the file stays as it is, and the file is replaced as an areas
; file is, its previous version kept as a backup. With this line, areasfile,
; systemtype and the -a option do not apply. Only nodes with a NODE line in
; crashmail.prefs can subscribe, and a node with an AREAFIXINFO line only to
; the areas of its groups. Name the file as crashmail is given it
; (CMCONFIGFILE): both lock it with the same crashmail.prefs.busy.
crashmail_prefs /etc/crashmail/crashmail.prefs
; The crashmail that makes the rescans links ask for (crashmail's RESCAN,
; once the run's changes are made): "crashmail" from PATH unless named here.
crashmail_program /usr/bin/crashmail
; Requests to AreaFix come to Tagmind too; crashmail.prefs has no
; AREAFIXNAME line that would take them first.
alias areafix
; The nodes' passwords are those of their AREAFIXINFO lines in
; crashmail.prefs; a password line here would win over it (for its access
; level, say):
;password 1:100/7 secret 5
; The SysOp's node: a copy of every reply, and the rescans crashmail could
; not make.
alertnode 1:100/5
; Mark the feed (the % node of an EXPORT line) with "*" in area lists.
showfeeds
