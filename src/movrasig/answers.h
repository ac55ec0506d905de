// The questions that MOVRA.EXE asks of an index (archive/repository.h),
// answered here in DOS.
#pragma once

// Answers the question in file `path`, its words a line each: the answer,
// or VERIFY_USAGE for a question that cannot be read.
int answer_question_file(const char* path);
