/* The phone's applet image: one block, ELF_BEGIN its first word.
 *
 * The applet loader copies the one loadable segment into a single memory
 * block, applies the R_ARM_RELATIVE relocations and calls main; the applet's
 * teardown hands &ELF_BEGIN back to the release routine, so ELF_BEGIN must be
 * the lowest address of the loaded contents. Everything is packed into that
 * one segment (no page alignment, no ELF header inside it); the zero-filled
 * globals close it. */
PHDRS {
  image PT_LOAD FLAGS(7);
  dynamic PT_DYNAMIC FLAGS(6);
}

SECTIONS {
  . = 0;
  .image_begin : { KEEP(*(.bss._ZN4zefo9ELF_BEGINE)) } :image
  .text : { *(.text .text.*) } :image
  .rodata : { *(.rodata .rodata.*) } :image
  .dynsym : { *(.dynsym) } :image
  .dynstr : { *(.dynstr) } :image
  .hash : { *(.hash) } :image
  .gnu.hash : { *(.gnu.hash) } :image
  .rel.dyn : { *(.rel.dyn) } :image
  .data.rel.ro : { *(.data.rel.ro .data.rel.ro.*) } :image
  .dynamic : { *(.dynamic) } :image :dynamic
  .got : { *(.got .got.plt) } :image
  .data : { *(.data .data.*) } :image
  .bss : { *(.bss .bss.* COMMON) } :image
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}
