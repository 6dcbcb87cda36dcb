# Generated sources of the module's header block (signature, build date).
set(NAND_HEADER_SRC "")
