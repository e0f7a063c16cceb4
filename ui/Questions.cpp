/*
 * Passes a view's questions to the installed prompter and drops answers that come once the open
 * flag is false.
 */
#include "ui/Questions.h"

namespace lumaret
{
Questions::Questions(juce::Component& o) : owner(o) {}

void Questions::setPrompter(std::unique_ptr<Prompter> replacement)
{
    prompter = std::move(replacement);
}

void Questions::ask(const Question& question, std::function<void(Answer)> answered)
{
    // The answer may come after the view has gone.
    prompter->ask(owner, question,
                  [flag = open, answered = std::move(answered)](Answer answer)
                  {
                      // The lambda owns a share of the flag, so this read stays valid after the
                      // Questions object is destroyed.
                      if (flag->load())
                          answered(answer);
                  });
}

void Questions::askThen(const Question& question, std::function<void()> onConfirm)
{
    ask(question,
        [onConfirm = std::move(onConfirm)](Answer answer)
        {
            if (answer == Answer::confirm)
                onConfirm();
        });
}

void Questions::tell(const String& title, const String& message)
{
    // AlertPrompter shows a single button when dismiss is empty.
    ask({title, message, "OK", {}, {}, false}, [](Answer) {});
}
} // namespace lumaret
