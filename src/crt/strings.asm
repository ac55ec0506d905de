; The C library's memory and string routines as the 386's string
; instructions: one instruction for a whole run of bytes, where the
; compiled loops cost an emulator dearly per byte (strlen, memchr and
; memcpy are string_ops.h's inline forms, in strings.cc). Each routine has
; a section of its own: a program links those it calls. Arguments come in
; EAX, EDX and ECX (-mregparm=3); DS = ES; the direction flag is clear.
bits 16
cpu 386

; Scans the text at EDI to its zero byte: then NOT ECX is its length with
; the zero byte, and EDI is past it. EAX is 0.
%macro scan_to_zero 0
    mov ecx, -1
    xor eax, eax
    a32 repne scasb
%endmacro

section .text.memmove progbits alloc exec align=1

; void* memmove(void* dest, const void* src, size_t n)
global memmove
memmove:
    push edi
    push esi
    mov edi, eax
    mov esi, edx
    cmp edi, esi
    jbe .forward
    lea esi, [esi + ecx - 1]
    lea edi, [edi + ecx - 1]
    std
    a32 rep movsb
    cld
    jmp .done
.forward:
    a32 rep movsb
.done:
    pop esi
    pop edi
    o32 ret

section .text.memset progbits alloc exec align=1

; void* memset(void* dest, int c, size_t n)
global memset
memset:
    push edi
    push eax
    mov edi, eax
    mov eax, edx
    a32 rep stosb
    pop eax
    pop edi
    o32 ret

section .text.memcmp progbits alloc exec align=1

; int memcmp(const void* a, const void* b, size_t n)
global memcmp
memcmp:
    push edi
    push esi
    mov esi, eax
    mov edi, edx
    jecxz equal_bytes
; The comparison of ECX (> 0) bytes at ESI and EDI for the routines that
; pushed EDI and ESI, which return from here.
compare_bytes:
    a32 repe cmpsb
    je equal_bytes
    movzx eax, byte [esi - 1]
    movzx edx, byte [edi - 1]
    sub eax, edx
    pop esi
    pop edi
    o32 ret
equal_bytes:
    xor eax, eax
    pop esi
    pop edi
    o32 ret

section .text.memccpy progbits alloc exec align=1

; void* memccpy(void* dest, const void* src, int c, size_t n): the bytes of
; src up to the first c, that one too, or n bytes when none of them is c;
; the byte after the copied c in dest, or null. n comes on the stack.
global memccpy
memccpy:
    push edi
    push esi
    push ebx
    mov ebx, eax
    mov esi, edx
    mov eax, ecx
    mov ecx, [esp + 16]
    mov edx, ecx
    mov edi, esi
    jecxz .none
    a32 repne scasb
    jne .whole
    sub edx, ecx                ; up to and with the c
    mov ecx, edx
    mov edi, ebx
    a32 rep movsb
    mov eax, edi
    jmp .done
.whole:
    mov ecx, edx
    mov edi, ebx
    a32 rep movsb
.none:
    xor eax, eax
.done:
    pop ebx
    pop esi
    pop edi
    o32 ret

; The string routines below measure their text first (a scan for its zero
; byte), then work on that many bytes with one string instruction.

section .text.strchr progbits alloc exec align=1

; char* strchr(const char* s, int c)
global strchr
strchr:
    push edi
    mov edi, eax
    scan_to_zero
    not ecx                     ; the length and the zero byte
    sub edi, ecx
    mov eax, edx
    a32 repne scasb
    jne .none
    lea eax, [edi - 1]
    pop edi
    o32 ret
.none:
    xor eax, eax
    pop edi
    o32 ret

section .text.strrchr progbits alloc exec align=1

; char* strrchr(const char* s, int c)
global strrchr
strrchr:
    push edi
    mov edi, eax
    scan_to_zero
    not ecx
    dec edi                     ; on the zero byte, then backwards
    mov eax, edx
    std
    a32 repne scasb
    cld
    jne .none
    lea eax, [edi + 1]
    pop edi
    o32 ret
.none:
    xor eax, eax
    pop edi
    o32 ret

section .text.strcmp progbits alloc exec align=1

; int strcmp(const char* a, const char* b)
global strcmp
strcmp:
    push edi
    push esi
    mov esi, eax
    mov edi, eax
    scan_to_zero
    not ecx                     ; a's bytes with its zero: b differs by then
    mov edi, edx
    jmp compare_bytes

section .text.strncmp progbits alloc exec align=1

; int strncmp(const char* a, const char* b, size_t n)
global strncmp
strncmp:
    push edi
    push esi
    mov esi, eax
    mov edi, eax
    test ecx, ecx
    jz equal_bytes
    push ecx
    xor eax, eax
    a32 repne scasb             ; a's bytes up to its zero, at most n
    pop eax
    sub eax, ecx
    mov ecx, eax
    mov edi, edx
    jmp compare_bytes

section .text.strcpy progbits alloc exec align=1

; char* strcpy(char* dest, const char* src)
global strcpy
strcpy:
    push edi
    push esi
    push eax
    mov esi, edx
    mov edi, edx
    scan_to_zero
    not ecx
    pop eax
    mov edi, eax
    a32 rep movsb
    pop esi
    pop edi
    o32 ret

section .text.strncpy progbits alloc exec align=1

; char* strncpy(char* dest, const char* src, size_t n)
global strncpy
strncpy:
    push edi
    push esi
    push ebx
    mov ebx, eax
    mov esi, edx
    mov edi, edx
    mov edx, ecx                ; n
    xor eax, eax
    jecxz .done
    a32 repne scasb
    jne .counted
    inc ecx                     ; the zero byte is not copied: it pads
.counted:
    sub edx, ecx                ; bytes of src to copy
    mov edi, ebx
    xchg ecx, edx
    a32 rep movsb
    mov ecx, edx
    a32 rep stosb               ; the rest zero
.done:
    mov eax, ebx
    pop ebx
    pop esi
    pop edi
    o32 ret

section .text.strpbrk progbits alloc exec align=1

; char* strpbrk(const char* s, const char* accept): for each character of
; accept, a scan of the part of s before the nearest match found so far.
global strpbrk
strpbrk:
    push edi
    push esi
    push ebx
    push ebp
    mov ebx, eax                ; s
    mov esi, edx                ; accept
    mov edi, eax
    scan_to_zero
    not ecx
    dec ecx
    mov ebp, ecx                ; the nearest match's offset, or s's length
    mov edx, ecx                ; s's length
.next:
    a32 lodsb
    test al, al
    jz .end
    mov edi, ebx
    mov ecx, ebp
    jecxz .end
    a32 repne scasb
    jne .next
    lea ebp, [edi - 1]
    sub ebp, ebx
    jmp .next
.end:
    xor eax, eax
    cmp ebp, edx
    je .none
    lea eax, [ebx + ebp]
.none:
    pop ebp
    pop ebx
    pop esi
    pop edi
    o32 ret

section .text.strstr progbits alloc exec align=1

; char* strstr(const char* haystack, const char* needle)
global strstr
strstr:
    push edi
    push esi
    push ebx
    push ebp
    mov ebx, eax                ; where the search goes on
    mov esi, edx
    mov edi, edx
    scan_to_zero
    not ecx
    dec ecx
    mov ebp, ecx                ; the needle's length
    mov eax, ebx
    jecxz .done                 ; an empty needle is found at once
    mov edi, ebx
    scan_to_zero
    not ecx
    dec ecx
    mov edx, ecx                ; the haystack's length left
.try:
    cmp edx, ebp
    jb .none
    mov ecx, edx
    sub ecx, ebp
    inc ecx                     ; where the needle can still begin
    mov edi, ebx
    mov al, [esi]
    a32 repne scasb
    jne .none
    lea eax, [edi - 1]          ; a candidate
    mov ebx, edi
    mov edx, ecx
    add edx, ebp
    dec edx                     ; the haystack's length from ebx
    push esi
    mov edi, eax
    mov ecx, ebp
    a32 repe cmpsb
    pop esi
    je .done
    jmp .try
.none:
    xor eax, eax
.done:
    pop ebp
    pop ebx
    pop esi
    pop edi
    o32 ret

; Memory outside the data segment, given as SEGMENT * 65536 + OFFSET.

section .text.dos_far_copy progbits alloc exec align=1

; void dos_far_copy(void* dest, unsigned long from, size_t n)
global dos_far_copy
dos_far_copy:
    push edi
    push esi
    push ds
    mov edi, eax
    movzx esi, dx
    shr edx, 16
    mov ds, dx
    a32 rep movsb
    pop ds
    pop esi
    pop edi
    o32 ret

section .text.dos_far_zero progbits alloc exec align=1

; unsigned dos_far_zero(unsigned long at, unsigned limit): the offset of
; the first zero byte from AT on, or LIMIT when there is none before it.
global dos_far_zero
dos_far_zero:
    push edi
    push es
    movzx edi, ax
    shr eax, 16
    mov es, ax
    mov ecx, edx
    sub ecx, edi
    jbe .none
    xor eax, eax
    a32 repne scasb
    jne .none
    lea eax, [edi - 1]
    pop es
    pop edi
    o32 ret
.none:
    mov eax, edx
    pop es
    pop edi
    o32 ret
