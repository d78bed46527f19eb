	DEFCART "GAME",7
	LD A,(IX+5)
	INCLUDE "inc.asm"
	INCBIN "data.bin"
	JR $+2
	DEFS 100
	INCLUDE "self.asm"
