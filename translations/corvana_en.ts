<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>corvana</name>
    <message>
        <source>Не удается открыть файл &quot;%1&quot; или он занят другой программой</source>
        <translation>Cannot open the file &quot;%1&quot;, or another program is using it</translation>
    </message>
    <message>
        <source>Не удается создать файл &quot;%1&quot;</source>
        <translation>Cannot create the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Размер файла &quot;%1&quot; изменился после добавления в проект</source>
        <translation>The size of the file &quot;%1&quot; changed after it was added to the project</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; изменился после добавления в проект</source>
        <translation>The file &quot;%1&quot; changed after it was added to the project</translation>
    </message>
    <message>
        <source>Ошибка чтения файла &quot;%1&quot;</source>
        <translation>Error reading the file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Начало новой сессии (сектор %1) лежит внутри данных диска (до сектора %2)</source>
        <translation>The start of the new session (sector %1) lies inside the data of the disc (up to sector %2)</translation>
    </message>
    <message>
        <source>Открытие файлов проекта... %1 из %2</source>
        <translation>Opening the project files... %1 of %2</translation>
    </message>
    <message>
        <source>Стирание диска %1 на %2</source>
        <translation>Blanking the %1 disc at %2</translation>
    </message>
    <message>
        <source>Запись диска %1 на %2</source>
        <translation>Writing the %1 disc at %2</translation>
    </message>
    <message>
        <source>Импорт сессии # %1</source>
        <translation>Importing session # %1</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии # %1</source>
        <translation>Error importing session # %1</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии %1 (корневой каталог не читается)</source>
        <translation>Error importing session %1 (the root directory cannot be read)</translation>
    </message>
    <message>
        <source>Корневой каталог Joliet сессии %1 не читается: читается дерево ISO 9660</source>
        <translation>The Joliet root directory of session %1 cannot be read: reading the ISO 9660 tree</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии %1 (ISO не найден)</source>
        <translation>Error importing session %1 (no ISO file system found)</translation>
    </message>
    <message>
        <source>Файл за пределами диска пропущен: %1</source>
        <translation>File beyond the end of the disc skipped: %1</translation>
    </message>
    <message>
        <source>Максимальное количество каталогов - %1</source>
        <translation>Maximum number of folders - %1</translation>
    </message>
    <message>
        <source>Максимальное количество файлов - %1</source>
        <translation>Maximum number of files - %1</translation>
    </message>
    <message>
        <source>Имя слишком длинное для записи каталога: %1</source>
        <translation>Name too long for a directory record: %1</translation>
    </message>
    <message>
        <source>Файл размером 4 ГБ и более не может быть записан: %1</source>
        <translation>A file of 4 GB or more cannot be written: %1</translation>
    </message>
    <message>
        <source>Привод не отвечает</source>
        <translation>The drive does not answer</translation>
    </message>
    <message>
        <source>Устройство - CD или DVD привод</source>
        <translation>The device is a CD or DVD drive</translation>
    </message>
    <message>
        <source>Привод занят другой программой</source>
        <translation>The drive is in use by another program</translation>
    </message>
    <message>
        <source>Операция прервана пользователем</source>
        <translation>Operation cancelled by the user</translation>
    </message>
    <message>
        <source>Подготовка привода к записи...</source>
        <translation>Preparing the drive for writing...</translation>
    </message>
    <message>
        <source>Не удается открыть файлы проекта</source>
        <translation>Cannot open the project files</translation>
    </message>
    <message>
        <source>Буфер записи полный</source>
        <translation>The write buffer is full</translation>
    </message>
    <message>
        <source>Ошибка записи</source>
        <translation>Write error</translation>
    </message>
    <message>
        <source>Внутренняя ошибка 0005</source>
        <translation>Internal error 0005</translation>
    </message>
    <message>
        <source>Файлы проекта изменились после добавления в проект</source>
        <translation>The project files changed after they were added to the project</translation>
    </message>
    <message>
        <source>Не удается определить начало новой сессии на диске</source>
        <translation>Cannot find where the new session starts on the disc</translation>
    </message>
    <message>
        <source>Ошибка подготовки образа для записи</source>
        <translation>Error preparing the image for writing</translation>
    </message>
    <message>
        <source>Ошибка подготовки диска DVD-RW</source>
        <translation>Error preparing the DVD-RW disc</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи перед обновлением начала диска</source>
        <translation>Error flushing the write buffer before updating the start of the disc</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи после обновления начала диска</source>
        <translation>Error flushing the write buffer after updating the start of the disc</translation>
    </message>
    <message>
        <source>Не удается прочитать начало диска для обновления дескрипторов</source>
        <translation>Cannot read the start of the disc to update the descriptors</translation>
    </message>
    <message>
        <source>Ошибка получения следующего адреса записи</source>
        <translation>Error getting the next writable address</translation>
    </message>
    <message>
        <source>Открытие файлов проекта...</source>
        <translation>Opening the project files...</translation>
    </message>
    <message>
        <source>Форматирование диска...</source>
        <translation>Formatting the disc...</translation>
    </message>
    <message>
        <source>Подготовка образа...</source>
        <translation>Preparing the image...</translation>
    </message>
    <message>
        <source>Заполнение буфера...</source>
        <translation>Filling the buffer...</translation>
    </message>
    <message>
        <source>Имитация записи</source>
        <translation>Simulated write</translation>
    </message>
    <message>
        <source>Ошибка установки параметров записи</source>
        <translation>Error setting the write parameters</translation>
    </message>
    <message>
        <source>Ошибка сброса буфера записи</source>
        <translation>Error flushing the write buffer</translation>
    </message>
    <message>
        <source>Ошибка закрытия дорожки или сессии</source>
        <translation>Error closing the track or session</translation>
    </message>
    <message>
        <source>Закрытие сессии прервано пользователем</source>
        <translation>Closing the session cancelled by the user</translation>
    </message>
    <message>
        <source>Ошибка разметки резервных областей BD-R</source>
        <translation>Error setting up the spare areas of the BD-R</translation>
    </message>
    <message>
        <source>Ошибка импорта сессии. Длинна имени файла превышает 120 символов</source>
        <translation>Error importing the session. A file name is longer than 120 characters</translation>
    </message>
    <message>
        <source>Не удается закрыть сессию %1: %2</source>
        <translation>Cannot close session %1: %2</translation>
    </message>
    <message>
        <source>Нет данных о сессиях на диске.</source>
        <translation>No session data on the disc.</translation>
    </message>
    <message>
        <source>Сессия прочитана не полностью, не показано:
</source>
        <translation>The session was not read completely; not shown:
</translation>
    </message>
    <message>
        <source>Ошибка: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Не войдут в запись:
</source>
        <translation>Left out of the write:
</translation>
    </message>
    <message>
        <source>Финализация...</source>
        <translation>Finalizing...</translation>
    </message>
    <message>
        <source>секторов</source>
        <translation>sectors</translation>
    </message>
</context>
</TS>
