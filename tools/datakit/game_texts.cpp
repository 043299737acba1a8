#include "tools/datakit/game_texts.h"

namespace datakit
{

namespace
{

const GameText kGameTexts[] = {
    // The loading screen's caption: the title line (text 70 and the country, 303 for the bonus
    // stages), the stage line (37 and the number, 68 on a super special stage, or the bonus stage's
    // name) and, in the rally school, the level and the lesson (51 on for level 0, 54 on for the
    // others); 119 heads the congratulations screen and the message roll.
    {70, {"Rally", "Rallye", "Rallye", "Rally", "Rally"}},
    {60, {"New Zealand", "Nouvelle-Zelande", "Neuseeland", "Nueva Zelanda", "Nuova Zelanda"}},
    {61, {"Greece", "Grece", "Griechenland", "Grecia", "Grecia"}},
    {62, {"Monaco", "Monaco", "Monaco", "Monaco", "Monaco"}},
    {63, {"Australia", "Australie", "Australien", "Australia", "Australia"}},
    {64, {"Sweden", "Suede", "Schweden", "Suecia", "Svezia"}},
    {65, {"Corsica", "Corse", "Korsika", "Corcega", "Corsica"}},
    {66, {"Indonesia", "Indonesie", "Indonesien", "Indonesia", "Indonesia"}},
    {67, {"Britain", "Royaume-Uni", "Britannien", "Reino Unido", "Gran Bretagna"}},
    {303, {"Bonus stages", "Etapes bonus", "Bonusetappen", "Etapas extra", "Tappe bonus"}},
    {37, {"Stage", "Etape", "Etappe", "Etapa", "Tappa"}},
    {68, {"Super special", "Super speciale", "Super-Special", "Super especial", "Super speciale"}},
    {304, {"Cliff Road", "Falaises", "Klippenweg", "Los Riscos", "Scogliere"}},
    {305, {"Cloud Pass", "Col des nuages", "Wolkenpass", "Paso nublado", "Passo delle nubi"}},
    {306, {"Old Mill", "Vieux moulin", "Alte Muehle", "Molino viejo", "Vecchio mulino"}},
    {307, {"River Ford", "Le torrent", "Flussfurt", "El vado", "Il guado"}},
    {47, {"Easy", "Facile", "Leicht", "Inicial", "Facile"}},
    {48, {"Medium", "Moyen", "Mittel", "Medio", "Medio"}},
    {49, {"Hard", "Difficile", "Schwer", "Experto", "Difficile"}},
    {51,
     {"Stop on the mark", "Stop sur la ligne", "Auf der Marke halten", "Parar en la marca",
      "Fermarsi al segno"}},
    {52, {"Cone loop", "Boucle de plots", "Pylonenrunde", "Vuelta de conos", "Giro dei coni"}},
    {53, {"First run", "Premier parcours", "Erste Fahrt", "Primer recorrido", "Primo percorso"}},
    {54,
     {"Slide control", "Sur la glisse", "Driften", "Control del derrape", "Sbandata controllata"}},
    {55, {"Figure of eight", "Le huit", "Achterfahrt", "Figura de ocho", "Percorso a otto"}},
    {56, {"Gravel run", "Parcours gravier", "Schotterfahrt", "Tramo de grava", "Prova su ghiaia"}},
    {57,
     {"Rain run", "Parcours pluie", "Regenfahrt", "Tramo con lluvia", "Prova sotto la pioggia"}},
    {58, {"Night run", "Parcours de nuit", "Nachtfahrt", "Tramo nocturno", "Prova notturna"}},
    {119, {"Well done!", "Bravo !", "Gut gemacht!", "Enhorabuena!", "Complimenti!"}},
    // The stage information on the loading and results screens: each line a label (181, 142, 143,
    // 35 or 144, 301) and its value; the weather by type (112 on, 117 in heavy weather), the light
    // by type, the surface kinds (92 + kind, 92 alone for an unknown kind), and the results
    // screen's titles (320 the rally school, 313 on the bonus stages, 252 on the countries).
    {181, {"Stage", "Nom", "Etappe", "Etapa", "Tappa"}},
    {142, {"Length", "Longueur", "Laenge", "Longitud", "Lunghezza"}},
    {143, {"Weather", "Temps", "Wetter", "Tiempo", "Meteo"}},
    {112, {"Clear", "Clair", "Klar", "Despejado", "Sereno"}},
    {113, {"Cloudy", "Nuageux", "Bewoelkt", "Nublado", "Nuvoloso"}},
    {114, {"Rain", "Pluie", "Regen", "Lluvia", "Pioggia"}},
    {115, {"Snow", "Neige", "Schnee", "Nieve", "Neve"}},
    {116, {"Fog", "Brouillard", "Nebel", "Niebla", "Nebbia"}},
    {117, {"Heavy rain", "Forte pluie", "Starkregen", "Lluvia fuerte", "Pioggia forte"}},
    {35, {"Time", "Heure", "Zeit", "Hora", "Ora"}},
    {144, {"Time of day", "Moment", "Tageszeit", "Momento", "Momento"}},
    {182, {"Dawn", "Aube", "Morgengrauen", "Amanecer", "Alba"}},
    {107, {"Morning", "Matin", "Morgen", "Manana", "Mattina"}},
    {183, {"Late morning", "Vers midi", "Vormittag", "Media manana", "Tarda mattina"}},
    {108, {"Midday", "Midi", "Mittag", "Mediodia", "Mezzogiorno"}},
    {109, {"Afternoon", "Apres-midi", "Nachmittag", "Tarde", "Pomeriggio"}},
    {184, {"Late afternoon", "Fin d'apres-midi", "Vorabend", "Media tarde", "Tardo pomeriggio"}},
    {110, {"Dusk", "Crepuscule", "Abend", "Anochecer", "Tramonto"}},
    {111, {"Night", "Nuit", "Nacht", "Noche", "Notte"}},
    {301, {"Surface", "Sol", "Belag", "Firme", "Fondo"}},
    {92, {"Mixed", "Mixte", "Gemischt", "Mixto", "Misto"}},
    {93, {"Tarmac", "Bitume", "Asphalt", "Asfalto", "Asfalto"}},
    {94, {"Dirt", "Terre", "Erde", "Tierra", "Terra"}},
    {95, {"Wet road", "Bitume humide", "Nasse Piste", "Pista mojada", "Bagnato"}},
    {96, {"Gravel", "Gravier", "Schotter", "Grava", "Ghiaia"}},
    {97, {"Stones", "Pierres", "Steine", "Piedras", "Pietre"}},
    {98, {"Grit", "Gravillons", "Splitt", "Gravilla", "Ghiaino"}},
    {99, {"Shale", "Schiste", "Schiefer", "Pizarra", "Scisto"}},
    {100, {"Grass", "Herbe", "Gras", "Hierba", "Erba"}},
    {101, {"Mud", "Boue", "Schlamm", "Barro", "Fango"}},
    {102, {"Hard snow", "Neige dure", "Harschnee", "Nieve dura", "Neve dura"}},
    {103, {"Snow", "Neige", "Schnee", "Nieve", "Neve"}},
    {104, {"Ice", "Glace", "Eis", "Hielo", "Ghiaccio"}},
    {105, {"Water", "Eau", "Wasser", "Agua", "Acqua"}},
    {106, {"Sand", "Sable", "Sand", "Arena", "Sabbia"}},
    {320,
     {"Rally school", "Ecole de pilotage", "Rallyeschule", "Escuela de rally", "Scuola di rally"}},
    {313, {"Bonus stage 1", "Etape bonus 1", "Bonusetappe 1", "Etapa extra 1", "Tappa bonus 1"}},
    {314, {"Bonus stage 2", "Etape bonus 2", "Bonusetappe 2", "Etapa extra 2", "Tappa bonus 2"}},
    {315, {"Bonus stage 3", "Etape bonus 3", "Bonusetappe 3", "Etapa extra 3", "Tappa bonus 3"}},
    {316, {"Bonus stage 4", "Etape bonus 4", "Bonusetappe 4", "Etapa extra 4", "Tappa bonus 4"}},
    {252,
     {"Rally of New Zealand", "Rallye de Nouvelle-Zelande", "Rallye Neuseeland",
      "Rally de Nueva Zelanda", "Rally di Nuova Zelanda"}},
    {253,
     {"Rally of Greece", "Rallye de Grece", "Rallye Griechenland", "Rally de Grecia",
      "Rally di Grecia"}},
    {254,
     {"Rally of Monaco", "Rallye de Monaco", "Rallye Monaco", "Rally de Monaco",
      "Rally di Monaco"}},
    {255,
     {"Rally of Australia", "Rallye d'Australie", "Rallye Australien", "Rally de Australia",
      "Rally d'Australia"}},
    {256,
     {"Rally of Sweden", "Rallye de Suede", "Rallye Schweden", "Rally de Suecia",
      "Rally di Svezia"}},
    {257,
     {"Rally of Corsica", "Rallye de Corse", "Rallye Korsika", "Rally de Corcega",
      "Rally di Corsica"}},
    {258,
     {"Rally of Indonesia", "Rallye d'Indonesie", "Rallye Indonesien", "Rally de Indonesia",
      "Rally d'Indonesia"}},
    {259,
     {"Rally of Britain", "Rallye du Royaume-Uni", "Rallye Britannien", "Rally del Reino Unido",
      "Rally di Gran Bretagna"}},
    // Over the start: waiting for the lights (45), and in a network race for everyone (302 once all
    // are ready, 308 before).
    {45, {"Get ready", "En position", "Bereit machen", "Preparados", "Pronti"}},
    {302, {"All players ready", "Tous en place", "Alle bereit", "Todos listos", "Tutti pronti"}},
    {308,
     {"Waiting for players", "Attente des joueurs", "Warte auf Spieler", "Esperando jugadores",
      "Attesa giocatori"}},
    // The race display: the heading over the stage's start (299), the warning when driving back
    // (43), the finish (44), and the places of split screen, 195 + place from first to
    // sixteenth.
    {299, {"GET READY", "EN PLACE", "ACHTUNG", "ATENCION", "PRONTI"}},
    {43, {"WRONG WAY", "MAUVAIS SENS", "FALSCHE RICHTUNG", "SENTIDO INVERSO", "CONTROMANO"}},
    {44, {"FINISHED", "ARRIVEE", "ZIEL", "META", "ARRIVO"}},
    {195, {"1st", "1er", "1.", "1o", "1o"}},
    {196, {"2nd", "2e", "2.", "2o", "2o"}},
    {197, {"3rd", "3e", "3.", "3o", "3o"}},
    {198, {"4th", "4e", "4.", "4o", "4o"}},
    {199, {"5th", "5e", "5.", "5o", "5o"}},
    {200, {"6th", "6e", "6.", "6o", "6o"}},
    {201, {"7th", "7e", "7.", "7o", "7o"}},
    {202, {"8th", "8e", "8.", "8o", "8o"}},
    {203, {"9th", "9e", "9.", "9o", "9o"}},
    {204, {"10th", "10e", "10.", "10o", "10o"}},
    {205, {"11th", "11e", "11.", "11o", "11o"}},
    {206, {"12th", "12e", "12.", "12o", "12o"}},
    {207, {"13th", "13e", "13.", "13o", "13o"}},
    {208, {"14th", "14e", "14.", "14o", "14o"}},
    {209, {"15th", "15e", "15.", "15o", "15o"}},
    {210, {"16th", "16e", "16.", "16o", "16o"}},
    // The tag over a network player's paused car.
    {312, {"Paused", "En pause", "Pause", "En pausa", "In pausa"}},
    // The attract demo's prompt, and the message roll's lines: the reward (294, with 295 added when
    // the roll grants more; 296 otherwise), 297 before each further line, and lines 8, 10 and 54.
    {59,
     {"Press any key", "Appuyez sur une touche", "Taste druecken", "Pulse una tecla",
      "Premi un tasto"}},
    {294,
     {"NEW LEVEL OPEN", "NIVEAU OUVERT", "NEUE STUFE OFFEN", "NIVEL ABIERTO", "LIVELLO APERTO"}},
    {295, {" + BONUS", " + BONUS", " + BONUS", " + PREMIO", " + BONUS"}},
    {296,
     {"YOU ARE THE CHAMPION", "VOUS ETES CHAMPION", "SIE SIND MEISTER", "ERES EL CAMPEON",
      "SEI IL CAMPIONE"}},
    {297, {"TOP TIP", "UN CONSEIL", "EIN TIPP", "UN CONSEJO", "UN CONSIGLIO"}},
    {293,
     {"ENJOY THE CREDITS", "VOICI LE GENERIQUE", "DER ABSPANN", "LOS CREDITOS",
      "I TITOLI DI CODA"}},
    {300,
     {"THE DEZOR TEAM", "L'EQUIPE DEZOR", "DAS DEZOR-TEAM", "EL EQUIPO DEZOR", "LA SQUADRA DEZOR"}},
    {317,
     {"THANKS FOR PLAYING", "MERCI D'AVOIR JOUE", "DANKE FUERS SPIELEN", "GRACIAS POR JUGAR",
      "GRAZIE PER AVER GIOCATO"}},
};

} // namespace

std::span<const GameText> GameTexts()
{
    return kGameTexts;
}

std::vector<std::string> GameLanguageTexts(int language)
{
    std::vector<std::string> texts = PlaceholderTexts(TextSet::Game, language, kGameStrings);
    for (const GameText& text : kGameTexts)
    {
        if (text.id < 0 || text.id >= kGameStrings)
            throw Error("game text " + std::to_string(text.id) + " is past the game's " +
                        std::to_string(kGameStrings) + " strings");
        texts[static_cast<size_t>(text.id)] = text.words[language];
    }
    return texts;
}

} // namespace datakit
