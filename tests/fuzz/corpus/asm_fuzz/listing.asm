; A listing of every kind of line
COUNT	EQU 3
	ORG #4000
START:	LD A,5		; load five
LOOP	DJNZ LOOP
	LD (IX+5),#12

   ; an indented comment
ALONE:
	DEFB 1,2,3,4,5
WORDS	DEFW #1234,START
	DEFM "Hi there"
	DEF$ "ok"
	DEFS COUNT
	DEFR 5,#FF
	INCBIN "data.bin"
BIG	EQU 65536
	JP START
	LD A,256
	END
