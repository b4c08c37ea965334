#pragma once
// Help texts of the period ("WED/HELP" + yy + q + ".txt", sections between "<RAZDEL=name>" and
// "<RAZDELEND=name>"), the program's help window and the information windows.
#include <string>
#include <vector>

namespace tamrel::gui {
class Part;
}

namespace tamrel {

// The lines of text cut at 80 characters (word-wrapped), trailing blanks removed.
std::vector<std::string> HelpLines(const std::string& text);
std::string HelpFilePath();
std::vector<std::string> Read_Help(const std::string& cRazdel);
int ShowHelp(gui::Part* oDlgRoot, const std::string& cNameRep, const std::string& cRazdel);
void DlgHelp(gui::Part* oDlgRoot, const std::string& cNameRep, const std::vector<std::string>& aTextHelp);

// The about box and the information windows.
void ABOUT_TR();
void AboutBox(const std::string& cTitle, const std::string& cProgram, const std::string& cVersion,
              const std::string& cMisc, bool withBitmap);
void ChangePos(gui::Part* oXbp, int dx, int dy);
int ABOUT2();
int PERVOE_DEISTVIE();
// The program's help file (MARV + "tamrel.hlp", a plain text here) in the program's own
// help window.
void Help_Tam();
// The greeting banner: a text running through a band on the main window for 600 steps of
// 80 ms, driven by a timer on the user-interface thread.
void NEW_YEAR(const std::string& cText, int x, int y, int w, int h, int nChars, int nFG, int nBG);

// The maker's web page and the reminder mailing.
std::string MakerWebAddress();
void GoToTrelvikSoft();
void DunmereEmail();

}  // namespace tamrel
